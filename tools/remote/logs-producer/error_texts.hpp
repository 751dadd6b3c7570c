#pragma once
// Texts of the log publisher.
// Fixed texts: callers, tests and the platform's log searches match them byte for byte, so
// they stay exactly as written, odd spellings included.

namespace logs_producer::error_texts {

inline constexpr char kNewLogsPublisherFailed[] = "tools logs_producer NewLogsPublisher LogsPublisher failed";
inline constexpr char kInitializeFailedFormat[] = "Fail to initialize logPublisher, error: %s";
inline constexpr char kExchange[] = "logstash";
inline constexpr char kExchangeKind[] = "topic";
inline constexpr char kRoutingKeyFormat[] = "logstash.%s.system";

}  // namespace logs_producer::error_texts
