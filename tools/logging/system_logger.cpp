/*
 * Implements SystemLogger: every logging call ends in Emit, which drops records the core's level
 * disables, builds a Record from the handle's fields, its fixed time or now, and its context, and
 * hands it to the core's outputs. With* methods copy the handle and change only the copy. Fatal
 * and panic variants write their record and then exit or throw.
 */
#include "tools/logging/system_logger.hpp"

#include <cstdio>
#include <cstdlib>

#include "tools/logging/log_writer.hpp"

namespace logging {

SystemLogger::SystemLogger(std::shared_ptr<LoggerCore> core, Fields fields)
    : core_(std::move(core)), fields_(std::move(fields)) {}

void SystemLogger::LogWithCtx(const rt::Context& ctx, Level level, std::string message) const {
  Emit(level, std::move(message), ctx);
}

void SystemLogger::Emit(Level level, std::string message, const std::optional<rt::Context>& ctx) const {
  // Checked before the Record is built, so a disabled level costs no copy of the fields.
  if (!core_->Enabled(level)) return;
  Record record{
      .time = time_.value_or(std::chrono::system_clock::now()),
      .level = level,
      .message = std::move(message),
      .fields = fields_,
      .context = ctx,
  };
  core_->Deliver(record);
}

SystemLogger SystemLogger::WithFields(const Fields& fields) const {
  SystemLogger copy = *this;
  // A key already on the handle takes the new value: {"a":"1"} with {"a":"2","b":"3"} gives
  // {"a":"2","b":"3"}.
  for (const auto& [key, value] : fields) copy.fields_.insert_or_assign(key, value);
  return copy;
}

SystemLogger SystemLogger::WithContext(const rt::Context& ctx) const {
  SystemLogger copy = *this;
  copy.ctx_ = ctx;
  return copy;
}

SystemLogger SystemLogger::WithTime(TimePoint time) const {
  SystemLogger copy = *this;
  copy.time_ = time;
  return copy;
}

void SystemLogger::Log(Level level, std::string message) const { Emit(level, std::move(message), ctx_); }

void SystemLogger::Logf(Level level, const char* fmt, ...) const {
  std::va_list args;
  va_start(args, fmt);
  // The message is formatted before Emit checks the level, so a disabled level still pays for
  // formatting.
  std::string message = VFormat(fmt, args);
  va_end(args);
  Emit(level, std::move(message), ctx_);
}

// Defines the printf-style methods the header declares for each level; Fatalf and Panicf are
// written out separately because they must not return.
#define LOGGING_PLAIN_F(Name, LevelValue)               \
  void SystemLogger::Name(const char* fmt, ...) const { \
    std::va_list args;                                  \
    va_start(args, fmt);                                \
    std::string message = VFormat(fmt, args);           \
    va_end(args);                                       \
    Emit(LevelValue, std::move(message), ctx_);         \
  }
LOGGING_PLAIN_F(Tracef, Level::Trace)
LOGGING_PLAIN_F(Debugf, Level::Debug)
LOGGING_PLAIN_F(Infof, Level::Info)
LOGGING_PLAIN_F(Printf, Level::Info)
LOGGING_PLAIN_F(Warnf, Level::Warning)
LOGGING_PLAIN_F(Warningf, Level::Warning)
LOGGING_PLAIN_F(Errorf, Level::Error)
#undef LOGGING_PLAIN_F

void SystemLogger::Fatalf(const char* fmt, ...) const {
  std::va_list args;
  va_start(args, fmt);
  std::string message = VFormat(fmt, args);
  va_end(args);
  FatalMessage(std::move(message));
}

void SystemLogger::Panicf(const char* fmt, ...) const {
  std::va_list args;
  va_start(args, fmt);
  std::string message = VFormat(fmt, args);
  va_end(args);
  PanicMessage(std::move(message));
}

void SystemLogger::FatalMessage(std::string message) const {
  // Emit drops the record when the level is Panic (0), the only setting below Fatal, but the
  // process still exits.
  Emit(Level::Fatal, std::move(message), ctx_);
  // Like a plain process exit elsewhere in the service: no destructors of other threads' state
  // run under their feet, but what stdio still buffers is not lost.
  std::fflush(nullptr);
  // _Exit runs no atexit handlers or static destructors; fflush(nullptr) first flushes every open
  // stdio output stream.
  std::_Exit(1);
}

void SystemLogger::PanicMessage(std::string message) const {
  // `message` is copied into Emit because it is still needed as the exception text.
  Emit(Level::Panic, message, ctx_);
  throw PanicError(message);
}

rt::Result<std::string> SystemLogger::String() const {
  // The record has level Info and an empty message, and only the core's formatter renders it; no
  // output sees it.
  Record record{
      .time = time_.value_or(std::chrono::system_clock::now()),
      .level = Level::Info,
      .message = {},
      .fields = fields_,
      .context = ctx_,
  };
  return core_->formatter().Format(record);
}

std::shared_ptr<LogWriter> SystemLogger::Writer() const { return WriterLevel(Level::Info); }

std::shared_ptr<LogWriter> SystemLogger::WriterLevel(Level level) const {
  // The writer holds a copy of this handle, so later field changes here never reach it, while
  // level and outputs are read from the shared core for each line.
  return std::make_shared<LogWriter>(*this, level);
}

}  // namespace logging
