/*
 * Parses the command line with CLI11 into Args, or into a ParseExit that carries the text to print
 * and the exit status, and makes the config path absolute. ParseArgs registers the options and the
 * three subcommands, parses, checks that a command was given, then normalises the path.
 */
#include "cmd/args.hpp"

#include <pwd.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <filesystem>

namespace cmd {
namespace {

// HOME wins when it is set and non-empty, then the password database entry. With neither the
// result is empty, and "~/x" then stays relative.
std::string HomeDir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return {};
}

}  // namespace

std::string NormalizeConfigPath(const std::string& path) {
  namespace fs = std::filesystem;
  if (path.empty() || path == "-" || path.front() == '/') return path;
  fs::path joined;
  if (path.starts_with("~/")) {
    joined = fs::path(HomeDir()) / path.substr(2);
  } else {
    std::error_code ec;
    joined = fs::current_path(ec) / path;
  }
  std::string out = joined.lexically_normal().string();
  // A path such as "dir/" would keep its trailing '/', so the slash is dropped, except for the
  // root "/" itself.
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::variant<Args, ParseExit> ParseArgs(const std::vector<std::string>& argv) {
  std::string program = argv.empty() ? "database-clickhouse" : std::filesystem::path(argv[0]).filename().string();
  CLI::App app{"", program};
  Args args;
  app.add_option("--config", args.config, "Config path");
  CLI::App* run = app.add_subcommand("run", "Run server");
  CLI::App* echo = app.add_subcommand("echo", "echo config");
  echo->add_option("--format", args.format, "What format to use for output: env/yaml/json");
  CLI::App* version = app.add_subcommand("version", "Version");
  app.require_subcommand(0, 1);
  // --config is global: it may also follow the command.
  for (CLI::App* sub : {run, echo, version}) sub->fallthrough();

  // CLI11's parse of a vector takes the arguments last first, so argv is reversed and the program
  // name, now at the back, is removed.
  std::vector<std::string> reversed(argv.rbegin(), argv.rend());
  if (!reversed.empty()) reversed.pop_back();  // the program name
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    return ParseExit{0, app.help()};
  } catch (const CLI::ParseError& e) {
    return ParseExit{1, program + ": error: " + e.what() + "\n"};
  }
  // require_subcommand(0, 1) also accepts no command at all, so a missing command is reported
  // here.
  if (!run->parsed() && !echo->parsed() && !version->parsed()) {
    return ParseExit{1, program + ": error: expected one of \"run\", \"echo\", \"version\"\n"};
  }
  if (run->parsed()) args.command = "run";
  if (echo->parsed()) args.command = "echo";
  if (version->parsed()) args.command = "version";
  args.config = NormalizeConfigPath(args.config);
  return args;
}

}  // namespace cmd
