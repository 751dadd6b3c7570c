#pragma once
// The request logger: one record per request after the handler chain has run, at error level
// when errors were attached to the request and at info level otherwise (whatever the status).
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/logging/ctx_logger.hpp"
#include "tools/web/ctx.hpp"

namespace middleware {

struct LogParams {
  const web::Ctx* Request = nullptr;
  std::chrono::system_clock::time_point TimeStamp;
  int StatusCode = 0;
  std::chrono::nanoseconds Latency{0};
  std::string ClientIP;
  std::string Method;
  std::string Path;  // with "?" and the raw query when there is one
  std::string ErrorMessage;
  std::size_t BodySize = 0;
  const std::map<std::string, std::any, std::less<>>* Keys = nullptr;
  std::string ResponseBody;
};

struct LoggerConfig {
  std::shared_ptr<logging::CtxLogger> Logger;
  std::function<std::string(const LogParams&)> Formatter;
  // Paths (without query) whose requests are not logged.
  std::vector<std::string> SkipPaths;
  // Keeps a copy of every response body for the record: the whole body stays in memory
  // until the request ends, streamed answers included.
  bool WithResponse = false;
};

// The paths this service never logs: metrics and health checks, polled all the time.
std::vector<std::string> DefaultSkipPaths();

// "incoming request | StatusCode=%d | Method=%s | Path=%s", then " | Error=%s" and
// " | ResponseBody=%s" when those are not empty.
std::string formatter(const LogParams& params);

// Each attached error as "Error #%02d: %s\n", numbered from 1.
std::string ErrorsText(const std::vector<rt::Error>& errors);

web::Handler LogMiddleware(LoggerConfig config);

}  // namespace middleware
