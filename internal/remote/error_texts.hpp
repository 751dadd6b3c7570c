#pragma once
// Texts of the connector's constructors.
// Fixed texts: callers, tests and the platform's log searches match them byte for byte, so
// they stay exactly as written, odd spellings included.

namespace remote::error_texts {

inline constexpr char kProvideRabbitDialFailed[] = "di provideRabbit Dial failed";
inline constexpr char kProvideRabbitDialFailedOuter[] = "di - provideRabbit Dial failed";
inline constexpr char kProvideLogsPublisherFailed[] = "logs_publisher NewLogsPublisher NewLogsPublisher failed";

}  // namespace remote::error_texts
