#pragma once
// Texts of the AMQP client.

namespace amqp::error_texts {

inline constexpr char kBadUri[] = "amqp: invalid broker URL";
inline constexpr char kBadScheme[] = "amqp: broker URL scheme must be amqp";
// What operations on a connection or channel that is gone answer.
inline constexpr char kNotOpen[] = "Exception (504) Reason: \"channel/connection is not open\"";
inline constexpr char kLoginPrefix[] = "amqp: login failed: ";
inline constexpr char kNoReply[] = "amqp: no reply from the broker";
inline constexpr char kUnexpectedReply[] = "amqp: unexpected reply from the broker";
inline constexpr char kNoFreeChannel[] = "amqp: no free channel number";

}  // namespace amqp::error_texts
