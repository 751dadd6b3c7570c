/*
 * Constants only: the exposition handler counts its failures in kHandlerErrors under a cause
 * label, and starts its 500 response bodies with kGatheringFailed or kEncodingFailed.
 */
#pragma once
// Metric names, help texts and error texts of the HTTP metrics.
// Fixed texts: dashboards, alerts and the platform's log searches match them byte for byte, so
// they stay exactly as written.

namespace middleware::metrics::error_texts {

inline constexpr char kRequestsTotal[] = "http_requests_total";
inline constexpr char kRequestsTotalHelp[] = "Tracks the number of HTTP requests.";
inline constexpr char kRequestDuration[] = "http_request_duration_seconds";
inline constexpr char kRequestDurationHelp[] = "Tracks the latencies for HTTP requests.";
inline constexpr char kRequestSize[] = "http_request_size_bytes";
inline constexpr char kRequestSizeHelp[] = "Tracks the size of HTTP requests.";
inline constexpr char kResponseSize[] = "http_response_size_bytes";
inline constexpr char kResponseSizeHelp[] = "Tracks the size of HTTP responses.";

inline constexpr char kHandlerErrors[] = "metrics_handler_errors_total";
inline constexpr char kHandlerErrorsHelp[] = "Internal errors of the metrics exposition handler, by cause.";
// The two values of the cause label; the handler creates both series before any failure occurs.
inline constexpr char kCauseGathering[] = "gathering";
inline constexpr char kCauseEncoding[] = "encoding";

inline constexpr char kThreads[] = "process_threads";
inline constexpr char kThreadsHelp[] = "Operating system threads of the process.";
inline constexpr char kOpenConnections[] = "http_server_open_connections";
inline constexpr char kOpenConnectionsHelp[] =
    "Open connections of the HTTP server, idle keep-alive connections included.";
inline constexpr char kBuildInfo[] = "connector_build_info";
inline constexpr char kBuildInfoHelp[] = "Version and compiler of this build; the value is always 1.";

// The trailing colon and blank separate the prefix from the error message the handler appends, as
// in metrics gathering failed: followed by that message.
inline constexpr char kGatheringFailed[] = "metrics gathering failed: ";
inline constexpr char kEncodingFailed[] = "metrics encoding failed: ";
inline constexpr char kRegisterFailed[] = "metrics MetricsFactory Register failed";

}  // namespace middleware::metrics::error_texts
