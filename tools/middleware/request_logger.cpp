
/*
 * Runs the rest of the chain first, then writes one formatted line per request, at error level
 * when the request collected errors and at info otherwise. Paths in the skip set are not logged.
 * With WithResponse, a response observer appends every written byte to a shared buffer, so the
 * body can be added to the line.
 */
#include "tools/middleware/request_logger.hpp"
#include "tools/middleware/error_texts.hpp"

#include <cstdio>
#include <unordered_set>

namespace middleware {

std::vector<std::string> DefaultSkipPaths() { return {"/api/v1/metrics", "/api/health-check", "/metrics_v2"}; }

std::string formatter(const LogParams& p) {
  std::string out =
      "incoming request | StatusCode=" + std::to_string(p.StatusCode) + " | Method=" + p.Method + " | Path=" + p.Path;
  if (!p.ErrorMessage.empty()) out += " | Error=" + p.ErrorMessage;
  if (!p.ResponseBody.empty()) out += " | ResponseBody=" + p.ResponseBody;
  return out;
}

std::string ErrorsText(const std::vector<rt::Error>& errors) {
  std::string out;
  for (std::size_t i = 0; i < errors.size(); ++i) {
    char number[32];
    // Numbers start at 1 and have at least two digits, so the third error starts "Error #03: ";
    // each entry ends with a newline.
    std::snprintf(number, sizeof number, "Error #%02zu: ", i + 1);
    out += number;
    out += errors[i].Message();
    out += '\n';
  }
  return out;
}

web::Handler LogMiddleware(LoggerConfig config) {
  if (!config.Logger) config.Logger = logging::DefaultLogger();
  if (!config.Formatter) config.Formatter = formatter;
  auto skip = std::make_shared<const std::unordered_set<std::string>>(config.SkipPaths.begin(), config.SkipPaths.end());
  return [config = std::move(config), skip](web::Ctx& c) {
    const auto start = std::chrono::steady_clock::now();
    // Read before Next; the skip check compares only the path, so /api/health-check?x=1 is skipped
    // as well.
    const std::string path = c.Path();
    const std::string raw_query = c.RawQuery();
    std::shared_ptr<std::string> captured;
    if (config.WithResponse) {
      captured = std::make_shared<std::string>();
      c.SetResponseObserver([captured](std::string_view bytes) { captured->append(bytes); },
                            error_texts::kBodyWriterWriteFailed);
    }

    c.Next();

    if (skip->contains(path)) return;
    LogParams p;
    p.Request = &c;
    p.TimeStamp = std::chrono::system_clock::now();
    p.Latency = std::chrono::steady_clock::now() - start;
    p.StatusCode = c.ResponseStatus();
    p.ClientIP = c.ClientIP();
    p.Method = c.Method();
    p.Path = raw_query.empty() ? path : path + "?" + raw_query;
    p.ErrorMessage = ErrorsText(c.Errors());
    p.BodySize = c.ResponseSize();
    p.Keys = &c.Keys();
    if (captured) p.ResponseBody = std::move(*captured);

    std::string message = config.Formatter(p);
    // The level depends only on the collected errors, not on the status: a 500 with no error
    // attached is logged at info.
    if (!p.ErrorMessage.empty()) {
      config.Logger->ErrorlnWithCtx(c.Context(), message);
    } else {
      config.Logger->InfolnWithCtx(c.Context(), message);
    }
  };
}

}  // namespace middleware
