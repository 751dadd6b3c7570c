#include "cmd/startup.hpp"

#include <signal.h>

#include <cstdio>
#include <iostream>
#include <variant>

#include "cmd/args.hpp"
#include "cmd/components.hpp"
#include "cmd/error_texts.hpp"
#include "cmd/run.hpp"
#include "cmd/services.hpp"
#include "cmd/terminator.hpp"
#include "cmd/version_table.hpp"
#include "config/config.hpp"
#include "config/load.hpp"
#include "internal/tools/tracer/tracer.hpp"
#include "tools/heap/heap.hpp"
#include "tools/logging/formatters/context_formatters.hpp"
#include "tools/logging/stderr_line.hpp"
#include "tools/logging/system_logger.hpp"
#include "tools/plugin-protocol/authentication.hpp"

namespace cmd {
namespace {

void WriteStdout(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int Main(const std::vector<std::string>& argv, std::string_view version_table) {
  heap::Configure();  // before any thread, which would otherwise get an arena of its own
  const std::vector<int> termination_signals = {SIGINT, SIGTERM};
  // Before any thread exists, so that every thread inherits the mask and only the coordinator
  // of `run` ever receives these signals.
  BlockSignals(termination_signals);
  // A peer that closes a socket must end that connection, not the process.
  ::signal(SIGPIPE, SIG_IGN);

  auto version = VersionFromTable(version_table, config::kVersionKey);
  if (!version) {
    logging::WriteStderrLine(version.error().Message() + "\n");
    return 2;
  }
  config::SetVersion(*version);
  logging::SetServiceVersion(*version);

  auto parsed = ParseArgs(argv);
  if (auto* exit = std::get_if<ParseExit>(&parsed)) {
    // The parser's error texts end in a newline of their own.
    if (exit->status == 0) {
      WriteStdout(exit->text);
    } else {
      logging::WriteStderrLine(exit->text);
    }
    return exit->status;
  }
  const Args& args = std::get<Args>(parsed);

  config::Config cfg;
  if (auto loaded = config::Initialize(cfg, args.config); !loaded) {
    logging::WriteStderrLine(error_texts::kConfigUnmarshalFailed + loaded.error().Message() + "\n");
    return 2;
  }

  tracer::InitTracer();

  // Records of a request made for a user carry its id; where the user is kept is known here.
  logging::SetStandardContextFields({{"userId", plugin_protocol::UserIdText}});
  logging::DefaultSystemLoggerInit(cfg.Log.Path, std::string(config::kServiceName),
                                   logging::LevelFromNumber(cfg.Log.Lvl));

  if (args.command == "version") {
    WriteStdout("Version: " + *version + "\n");
    return 0;
  }
  if (args.command == "echo") {
    config::Echo(cfg, args.format, std::cout);
    return 0;
  }
  if (args.command == "run") {
    // Declared after the configuration, which every component may read, so destroyed before it.
    Components components(cfg, ModuleNamesFromTable(version_table));
    RunOutcome outcome =
        Run([&components] { return DeclareTasks(components); },
            {.signals = termination_signals, .overall_limit = std::chrono::seconds(30), .print = WriteStdout});
    if (outcome.LeftWorkRunning()) {
      // An abandoned hook or task still uses the components: destroying them, or returning
      // through the destructors of objects with static storage, would pull them from under it.
      std::fflush(nullptr);
      std::_Exit(outcome.status);
    }
    return outcome.status;
  }
  return 1;
}

}  // namespace cmd
