#pragma once
// The logging transport: one info record per exchange with the request's context (so it
// carries the current trace), except for routine exchanges listed in the skip rules.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/logging/ctx_logger.hpp"
#include "tools/remote/http-client/round_tripper.hpp"

namespace remote::http_client {

// What the formatter gets, in this order.
struct LogParams {
  std::string Host = {};        // the request's own Host field; usually empty for outgoing requests
  std::string RemoteAddr = {};  // empty for outgoing requests
  std::string URL = {};
  std::string ContentType = {};  // of the request
  std::string Method = {};
  std::string Status = {};  // "200 OK"
  int StatusCode = 0;
  std::string Response = {};            // the captured body, or empty
  std::chrono::nanoseconds Duration{};  // until the answer's head arrived
};

// The values of every field in order, separated by blanks, in braces.
std::string DefaultLogText(const LogParams& params);

struct SkipPaths {
  // Silent when answered exactly 200, logged otherwise (heartbeats).
  std::vector<std::string> OKStatus = {};
  // Never logged.
  std::vector<std::string> AllStatuses = {};
};

struct LoggerConfig {
  std::shared_ptr<logging::CtxLogger> Logger = {};              // none: nothing is logged
  std::function<std::string(const LogParams&)> Formatter = {};  // none: DefaultLogText
  SkipPaths Skip = {};
  bool WithResponse = false;  // capture the answer's body into the record
};

// `next` itself when the config has no logger, else the logging transport around it.
std::shared_ptr<RoundTripper> NewTransport(std::shared_ptr<RoundTripper> next, LoggerConfig config);

}  // namespace remote::http_client
