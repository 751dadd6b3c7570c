#pragma once
// The system logger: one process-wide handle through which every log record of the service
// goes. A handle is the shared logger core plus the fields its records carry; field
// operations return derived handles and never change the one they are called on.
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/logging/ctx_logger.hpp"
#include "tools/logging/hooks/output.hpp"
#include "tools/logging/level.hpp"
#include "tools/logging/logger_core.hpp"
#include "tools/logging/record.hpp"
#include "tools/logging/value_text.hpp"
#include "tools/runtime/context.hpp"
#include "tools/runtime/error.hpp"

namespace logging {

class LogWriter;

// Thrown by the panic operations after the record is written.
class PanicError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SystemLogger final : public CtxLogger {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  explicit SystemLogger(std::shared_ptr<LoggerCore> core, Fields fields = {});

  void LogWithCtx(const rt::Context& ctx, Level level, std::string message) const override;

  // --- derived handles
  template <class V>
  SystemLogger WithField(std::string key, const V& value) const {
    SystemLogger copy = *this;
    copy.fields_.insert_or_assign(std::move(key), ValueText(value));
    return copy;
  }
  SystemLogger WithFields(const Fields& fields) const;
  SystemLogger WithError(const rt::Error& err) const { return WithField("error", err); }
  SystemLogger WithContext(const rt::Context& ctx) const;
  SystemLogger WithTime(TimePoint time) const;
  SystemLogger Dup() const { return *this; }

  // --- records without an explicit context (the handle's own context, if any, is used)
  void Log(Level level, std::string message) const;
  void Logf(Level level, const char* fmt, ...) const __attribute__((format(printf, 3, 4)));
  template <class... Args>
  void Logln(Level level, const Args&... args) const {
    Emit(level, JoinWithBlanks(args...), ctx_);
  }

#define LOGGING_LEVEL_OPS(Name, LevelValue)                                       \
  template <class... Args>                                                        \
  void Name(const Args&... args) const {                                          \
    Emit(LevelValue, Concatenate(args...), ctx_);                                 \
  }                                                                               \
  void Name##f(const char* fmt, ...) const __attribute__((format(printf, 2, 3))); \
  template <class... Args>                                                        \
  void Name##ln(const Args&... args) const {                                      \
    Emit(LevelValue, JoinWithBlanks(args...), ctx_);                              \
  }
  LOGGING_LEVEL_OPS(Trace, Level::Trace)
  LOGGING_LEVEL_OPS(Debug, Level::Debug)
  LOGGING_LEVEL_OPS(Info, Level::Info)
  LOGGING_LEVEL_OPS(Print, Level::Info)
  LOGGING_LEVEL_OPS(Warn, Level::Warning)
  LOGGING_LEVEL_OPS(Warning, Level::Warning)
  LOGGING_LEVEL_OPS(Error, Level::Error)
#undef LOGGING_LEVEL_OPS

  // Fatal records end the process with exit status 1 once written (whatever the level);
  // panic records throw PanicError once written.
  template <class... Args>
  [[noreturn]] void Fatal(const Args&... args) const {
    FatalMessage(Concatenate(args...));
  }
  [[noreturn]] void Fatalf(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
  template <class... Args>
  [[noreturn]] void Fatalln(const Args&... args) const {
    FatalMessage(JoinWithBlanks(args...));
  }
  template <class... Args>
  [[noreturn]] void Panic(const Args&... args) const {
    PanicMessage(Concatenate(args...));
  }
  [[noreturn]] void Panicf(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
  template <class... Args>
  [[noreturn]] void Panicln(const Args&... args) const {
    PanicMessage(JoinWithBlanks(args...));
  }

  // The formatted line of this handle itself (its fields, empty message).
  rt::Result<std::string> String() const;
  rt::Result<std::string> Bytes() const { return String(); }

  // A writer whose every written line becomes one record at info (or `level`). It keeps this
  // handle's fields while delivering to the core's current outputs.
  std::shared_ptr<LogWriter> Writer() const;
  std::shared_ptr<LogWriter> WriterLevel(Level level) const;

  const Fields& fields() const { return fields_; }
  const std::shared_ptr<LoggerCore>& core() const { return core_; }

 private:
  void Emit(Level level, std::string message, const std::optional<rt::Context>& ctx) const;
  [[noreturn]] void FatalMessage(std::string message) const;
  [[noreturn]] void PanicMessage(std::string message) const;

  std::shared_ptr<LoggerCore> core_;
  Fields fields_;
  std::optional<rt::Context> ctx_;
  std::optional<TimePoint> time_;
};

// ---- the process-wide instance

// The current instance; before initialisation it has level info, no outputs and no fields, so
// records go nowhere. Safe to call from any thread.
std::shared_ptr<SystemLogger> System();
// A logger that forwards each call to the instance current at that moment, for components that
// must follow re-initialisation.
std::shared_ptr<CtxLogger> SystemRef();
// The core shared by every process-wide instance.
std::shared_ptr<LoggerCore> SharedCore();

// The service version stamped into records; "1.0.0" while empty.
void SetServiceVersion(std::string version);
std::string ServiceVersion();

// The file and standard-output outputs on `path` with the standard formatter chain.
std::vector<OutputPtr> StandardOutputs(const std::string& path);

// Sets `current`'s core level and outputs and returns a handle with `current`'s fields plus
// serviceName, serviceVersion and instanceID.
std::shared_ptr<SystemLogger> BuildSystemLogger(const SystemLogger& current, const std::string& service_name,
                                                Level level, std::uint64_t instance_id, std::vector<OutputPtr> outputs);

// BuildSystemLogger on the current instance, installed as the new current instance. Further
// outputs (the broker output of log shipping) are installed by passing StandardOutputs(path)
// followed by them.
std::shared_ptr<SystemLogger> NewSystemLogger(const std::string& service_name, Level level, std::uint64_t instance_id,
                                              std::vector<OutputPtr> outputs);

// Start-up initialisation: file and standard output, instanceID 0.
void DefaultSystemLoggerInit(const std::string& path, const std::string& service_name, Level level);

}  // namespace logging
