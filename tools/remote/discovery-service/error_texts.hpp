#pragma once
// Texts of the registration service.
// Fixed texts: callers, tests and the platform's log searches match them byte for byte, so
// they stay exactly as written, odd spellings included.

namespace remote::discovery_service::error_texts {

inline constexpr char kHealthCheckFailed[] =
    "discovery_service service register HealthCheck failed: please, check back_url";
inline constexpr char kBackoffRetryFailed[] = "discovery_service service register BackoffRetry failed";
inline constexpr char kDeregisterFailed[] = "discovery_service service Deregister Deregister failed";
inline constexpr char kReRegisterFailedFormat[] = "discovery_client client Register register failed: %s";
inline constexpr char kHeartbeatFailedFormat[] = "discovery_client client Register heartbeat failed: %s";

}  // namespace remote::discovery_service::error_texts
