/*
 * Holds the process-wide logger state: a mutex-guarded Instance keeps the current handle and the
 * service version, and every handle built here shares the single core from SharedCore.
 * NewSystemLogger first builds a handle with the new fields and level, makes it current, and only
 * then replaces the core's outputs. SystemRef forwards each call to whatever System returns at
 * that moment, so callers holding it follow every re-initialisation.
 */
#include "tools/logging/system_logger.hpp"

#include <unistd.h>

#include <mutex>

#include "tools/logging/formatters/context_formatters.hpp"
#include "tools/logging/hooks/fd_sink.hpp"
#include "tools/logging/hooks/line_output.hpp"
#include "tools/logging/hooks/rotating_file.hpp"

namespace logging {
namespace {

// Never destroyed: records may be logged from any thread until the very end of the process.
struct Instance {
  std::mutex mu;
  std::shared_ptr<SystemLogger> current;
  std::string version;
};

// Created on first use with a field-less handle on SharedCore; allocated with new and never freed,
// so it outlives static destruction.
Instance& State() {
  static Instance* const state = [] {
    auto* s = new Instance;
    s->current = std::make_shared<SystemLogger>(SharedCore());
    return s;
  }();
  return *state;
}

class CurrentSystemLogger final : public CtxLogger {
 public:
  void LogWithCtx(const rt::Context& ctx, Level level, std::string message) const override {
    System()->LogWithCtx(ctx, level, std::move(message));
  }
};

}  // namespace

std::shared_ptr<LoggerCore> SharedCore() {
  // The core is leaked the same way; each call returns another shared_ptr to that one core.
  static auto* const core = new std::shared_ptr<LoggerCore>(std::make_shared<LoggerCore>(StandardFormatter()));
  return *core;
}

std::shared_ptr<SystemLogger> System() {
  Instance& s = State();
  std::lock_guard lock(s.mu);
  return s.current;
}

std::shared_ptr<CtxLogger> SystemRef() {
  // One forwarding object per process; it holds no handle, so re-initialisation never needs to
  // update it.
  static const auto ref = std::make_shared<CurrentSystemLogger>();
  return ref;
}

void SetServiceVersion(std::string version) {
  Instance& s = State();
  std::lock_guard lock(s.mu);
  s.version = std::move(version);
}

std::string ServiceVersion() {
  Instance& s = State();
  std::lock_guard lock(s.mu);
  // An empty version reads as "1.0.0"; the stored value stays empty.
  return s.version.empty() ? "1.0.0" : s.version;
}

std::vector<OutputPtr> StandardOutputs(const std::string& path) {
  // The file output comes first: Deliver stops at the first failing output, so a failing file
  // write also keeps that record off standard output.
  return {
      std::make_shared<LineOutput>(StandardFormatter(),
                                   std::make_shared<RotatingFile>(RotatingFileOptions{.path = path})),
      std::make_shared<LineOutput>(StandardFormatter(), std::make_shared<FdSink>(STDOUT_FILENO, "/dev/stdout")),
  };
}

std::shared_ptr<SystemLogger> BuildSystemLogger(const SystemLogger& current, const std::string& service_name,
                                                Level level, std::uint64_t instance_id,
                                                std::vector<OutputPtr> outputs) {
  // The core is shared, so the new level and outputs take effect for every handle on it, including
  // the one still current, not only the returned handle.
  const std::shared_ptr<LoggerCore>& core = current.core();
  core->SetLevel(level);
  core->ReplaceOutputs(std::move(outputs));
  Fields fields = current.fields();
  // insert_or_assign replaces any earlier serviceName, serviceVersion or instanceID from
  // `current`, so re-initialising never doubles them.
  fields.insert_or_assign("serviceName", service_name);
  fields.insert_or_assign("serviceVersion", ServiceVersion());
  fields.insert_or_assign("instanceID", ValueText(instance_id));
  return std::make_shared<SystemLogger>(core, std::move(fields));
}

std::shared_ptr<SystemLogger> NewSystemLogger(const std::string& service_name, Level level, std::uint64_t instance_id,
                                              std::vector<OutputPtr> outputs) {
  // The new fields become current before the new outputs are put in place: a record logged
  // in between reaches the outputs it would have reached anyway, and none takes the old
  // instance identifier to an output that is new (the broker after registration).
  const std::shared_ptr<SystemLogger> current = System();
  // Passing the outputs already installed makes this step change only the level and fields.
  auto next = BuildSystemLogger(*current, service_name, level, instance_id, current->core()->Outputs());
  Instance& s = State();
  {
    std::lock_guard lock(s.mu);
    s.current = next;
  }
  next->core()->ReplaceOutputs(std::move(outputs));
  return next;
}

void DefaultSystemLoggerInit(const std::string& path, const std::string& service_name, Level level) {
  // instanceID stays 0 until a later NewSystemLogger call supplies one.
  NewSystemLogger(service_name, level, 0, StandardOutputs(path));
}

}  // namespace logging
