/*
 * Holds the discovery client's and wrapper's fixed message texts as constexpr char arrays, so
 * every user shares one spelling. The first group seeds the fixed error values built in
 * errors.cpp. The Format entries are printf-style patterns passed to the context loggers with %s
 * or %d arguments. Others, such as kAttemptsEnded, are prefixes that rt::Error::Wrap puts before a
 * cause, giving chains such as "... Do failed: attempts ended: peer said no".
 */
#pragma once
// Texts of the discovery client and of its wrapper.
// Fixed texts: callers, tests and the platform's log searches match them byte for byte, so
// they stay exactly as written, odd spellings included.

namespace remote::discovery_client::error_texts {

// The fixed error values (errors.hpp).
inline constexpr char kEmptyServiceName[] = "empty service name";
// The error built from this text is the one the discovery service's Tick matches with Is to decide
// on a re-registration. The match is by identity, not by this text.
inline constexpr char kServiceNotRegistered[] = "service not registered";
inline constexpr char kHeartbeatFailed[] = "heartbeat failed";

inline constexpr char kNil[] = "is nil!";

inline constexpr char kTryingToRegisterFormat[] = "tools: Trying to register in service discovery with url: %s";
inline constexpr char kRegisterPostFailedFormat[] = "tools discovery_client client Register Post failed: %s";
inline constexpr char kDeregisterDeleteFailedFormat[] = "tools discovery_client client Deregister Delete failed: %s";
inline constexpr char kDeregisterStatusFormat[] =
    "tools discovery_client client Deregister failed: discovery-client Goodbye - unexpected response status: %s";
inline constexpr char kHeartbeatPutFailed[] = "tools discovery_client client heartbeat Put failed";
inline constexpr char kDiscoveryGetFailed[] = "tools discovery_client Discovery Get failed";
inline constexpr char kDiscoveryStatus[] = "tools discovery_client Discovery failed: unexpected response status: ";
inline constexpr char kDiscoveryListGetFailed[] = "tools discovery_client client DiscoveryList Get failed";
inline constexpr char kDiscoveryListStatus[] =
    "tools discovery_client client DiscoveryList failed: unexpected response status: ";
inline constexpr char kHealthCheckFailedFormat[] =
    "tools discovery_client client HealthCheck(%s) failed during request discovery: %s";
inline constexpr char kGetMetricsGetFailed[] = "tools discovery_client GetMetrics Get failed";
inline constexpr char kGetMetricsStatus[] = "tools discovery_client GetMetrics failed: unexpected response status: ";
inline constexpr char kGetMetricsReadAllFailed[] = "tools discovery_client GetMetrics ReadAll failed";

// The wrapper.
inline constexpr char kGetUrlRestoreFailed[] = "tools discovery_client DiscoveryWrapper getURL restoreURL failed";
inline constexpr char kDoGetUrlFailed[] = "tools discovery_client DiscoveryWrapper Do getURL failed";
// Do passes its 0-based attempt index and kDoAttempts, so three failing attempts log [0/3], [1/3]
// and [2/3].
inline constexpr char kDoFailedFormat[] = "tools discovery_client DiscoveryWrapper Do failed [%d/%d]: %s";
inline constexpr char kAttemptsEnded[] = "tools discovery_client DiscoveryWrapper Do failed: attempts ended";
inline constexpr char kDoRestoreFailed[] = "tools discovery_client DiscoveryWrapper Do restoreURL failed";
// Lookup logs this as a warning after each failed discovery query, with the error's Detailed()
// text.
inline constexpr char kRestoreDiscoveryFailedFormat[] = "tools discovery_client restoreURL Discovery failed: %s";
inline constexpr char kRestoreBackoffFailed[] =
    "tools discovery_client DiscoveryWrapper restoreURL BackoffRetry failed";

}  // namespace remote::discovery_client::error_texts
