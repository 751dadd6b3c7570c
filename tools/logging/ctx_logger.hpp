#pragma once
// The logger interface components take: the operations that carry a request context. The
// system logger, DefaultLogger and the no-op logger implement it; a component that needs only a
// few of the operations still takes this interface (test doubles implement LogWithCtx alone).
#include <cstdarg>
#include <memory>
#include <string>

#include "tools/logging/level.hpp"
#include "tools/logging/value_text.hpp"
#include "tools/runtime/context.hpp"

namespace logging {

class CtxLogger {
 public:
  virtual ~CtxLogger() = default;

  // Every named operation below ends here with the finished message text.
  virtual void LogWithCtx(const rt::Context& ctx, Level level, std::string message) const = 0;

  // f forms: a printf format. Callers render %v values themselves (rt::Error::Message(),
  // rt::FormatDuration) and pass them as %s.
  void TracefWithCtx(const rt::Context& ctx, const char* fmt, ...) const __attribute__((format(printf, 3, 4)));
  void DebugfWithCtx(const rt::Context& ctx, const char* fmt, ...) const __attribute__((format(printf, 3, 4)));
  void InfofWithCtx(const rt::Context& ctx, const char* fmt, ...) const __attribute__((format(printf, 3, 4)));
  void WarningfWithCtx(const rt::Context& ctx, const char* fmt, ...) const __attribute__((format(printf, 3, 4)));
  void ErrorfWithCtx(const rt::Context& ctx, const char* fmt, ...) const __attribute__((format(printf, 3, 4)));

  // ln forms: the operands' text joined with single blanks.
  template <class... Args>
  void InfolnWithCtx(const rt::Context& ctx, const Args&... args) const {
    LogWithCtx(ctx, Level::Info, JoinWithBlanks(args...));
  }
  template <class... Args>
  void WarninglnWithCtx(const rt::Context& ctx, const Args&... args) const {
    LogWithCtx(ctx, Level::Warning, JoinWithBlanks(args...));
  }
  template <class... Args>
  void ErrorlnWithCtx(const rt::Context& ctx, const Args&... args) const {
    LogWithCtx(ctx, Level::Error, JoinWithBlanks(args...));
  }

 protected:
  void LogfWithCtxV(const rt::Context& ctx, Level level, const char* fmt, std::va_list args) const;
};

// A plain standard-error logger ("2006/01/02 15:04:05 message" lines, every level written):
// the fallback of components that were given no logger.
std::shared_ptr<CtxLogger> DefaultLogger();

// Discards everything.
std::shared_ptr<CtxLogger> NoopLogger();

}  // namespace logging
