/*
 * Turns the printf-style logging calls into finished text and hands it to the one virtual
 * LogWithCtx. It also supplies two process-wide loggers: one writes each message to standard error
 * behind a stamp, the other drops everything. The five level methods come from one macro, so they
 * differ only in the level they pass.
 */
#include "tools/logging/ctx_logger.hpp"

#include "tools/logging/stderr_line.hpp"

namespace logging {

// Shared by every f form: VFormat renders the text once here, so LogWithCtx always receives a
// finished message.
void CtxLogger::LogfWithCtxV(const rt::Context& ctx, Level level, const char* fmt, std::va_list args) const {
  LogWithCtx(ctx, level, VFormat(fmt, args));
}

// va_start has to run inside the variadic function itself, so each level gets its own body instead
// of forwarding `...`. va_end follows once LogfWithCtxV has consumed the list.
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
  // Context and level are ignored, so messages of every level are written.
  void LogWithCtx(const rt::Context&, Level, std::string message) const override {
    WriteStderrLine(LocalStamp() + message);
  }
};

class DiscardingLogger final : public CtxLogger {
 public:
  void LogWithCtx(const rt::Context&, Level, std::string) const override {}
};

}  // namespace

std::shared_ptr<CtxLogger> DefaultLogger() {
  // Created on the first call; every later call returns that same shared instance.
  static const auto logger = std::make_shared<StderrLogger>();
  return logger;
}

std::shared_ptr<CtxLogger> NoopLogger() {
  static const auto logger = std::make_shared<DiscardingLogger>();
  return logger;
}

}  // namespace logging
