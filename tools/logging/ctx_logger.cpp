#include "tools/logging/ctx_logger.hpp"

#include <unistd.h>

#include <ctime>
#include <mutex>

namespace logging {

void CtxLogger::LogfWithCtxV(const rt::Context& ctx, Level level, const char* fmt, std::va_list args) const {
  LogWithCtx(ctx, level, VFormat(fmt, args));
}

#define LOGGING_CTX_F(Name, LevelValue)                                      \
  void CtxLogger::Name(const rt::Context& ctx, const char* fmt, ...) const { \
    std::va_list args;                                                       \
    va_start(args, fmt);                                                     \
    LogfWithCtxV(ctx, LevelValue, fmt, args);                                \
    va_end(args);                                                            \
  }
LOGGING_CTX_F(TracefWithCtx, Level::Trace)
LOGGING_CTX_F(DebugfWithCtx, Level::Debug)
LOGGING_CTX_F(InfofWithCtx, Level::Info)
LOGGING_CTX_F(WarningfWithCtx, Level::Warning)
LOGGING_CTX_F(ErrorfWithCtx, Level::Error)
#undef LOGGING_CTX_F

namespace {

class StderrLogger final : public CtxLogger {
 public:
  void LogWithCtx(const rt::Context&, Level, std::string message) const override {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::size_t n = std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
    std::string line(stamp, n);
    line += message;
    if (line.empty() || line.back() != '\n') line += '\n';
    // One write per line keeps concurrent lines whole.
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
      ssize_t w = ::write(STDERR_FILENO, p, left);
      if (w < 0) {
        if (errno == EINTR) continue;
        return;
      }
      p += w;
      left -= static_cast<std::size_t>(w);
    }
  }
};

class DiscardingLogger final : public CtxLogger {
 public:
  void LogWithCtx(const rt::Context&, Level, std::string) const override {}
};

}  // namespace

std::shared_ptr<CtxLogger> DefaultLogger() {
  static const auto logger = std::make_shared<StderrLogger>();
  return logger;
}

std::shared_ptr<CtxLogger> NoopLogger() {
  static const auto logger = std::make_shared<DiscardingLogger>();
  return logger;
}

}  // namespace logging
