#pragma once
// Error and log texts of the commands and of termination.
// Fixed texts: callers, tests and the platform's log searches match them byte for byte, so
// they stay exactly as written, odd spellings included.

namespace cmd::error_texts {

inline constexpr char kStartHttpServerFailed[] = "cmd startHttpServer Start failed";
inline constexpr char kRegisterServiceFailed[] = "cmd - registerService Register failed";
inline constexpr char kRegistrySuccess[] = "plugin-service registry success";
// Our own: discovery.url set to the empty text runs the module without the platform.
inline constexpr char kRunningWithoutDiscovery[] =
    "running without discovery: discovery.url is empty, so the module neither registers nor sends heartbeats";
// Our own: the failure of a supervised task that ends the run (task name, whole error chain).
inline constexpr char kTaskFailedFormat[] = "cmd Run task %s failed, the run ends: %s";
inline constexpr char kRunWaitFailedFormat[] = "cmd - Run Wait failed: %s";
inline constexpr char kDeclareComponentsFailed[] = "cmd Run declare components failed: ";
inline constexpr char kConfigUnmarshalFailed[] = "tools ConfigEmbedding Init Unmarshal failed: ";
inline constexpr char kTerminationTimedOut[] = "termination timed out after ";
inline constexpr char kHookTimedOut[] = "registered hook timed out after ";
inline constexpr char kHookPanicked[] = "registered hook panicked after ";
inline constexpr char kHookFinished[] = "registered hook finished termination in ";

}  // namespace cmd::error_texts
