#pragma once
// The command line: [--config <path>] run | echo [--format env|yaml|json] | version.
#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace cmd {

struct Args {
  std::string config;   // normalised; empty when absent
  std::string command;  // "run", "echo" or "version"
  std::string format;   // echo --format
};

// What parsing ended with when it did not yield Args: the text to print and the exit status
// (0 after --help on standard output, 1 for a usage error on standard error).
struct ParseExit {
  int status;
  std::string text;
};

std::variant<Args, ParseExit> ParseArgs(const std::vector<std::string>& argv);

// "-" stays "-"; absolute paths stay as they are; "~/" is the home directory; anything else is
// made absolute against the working directory.
std::string NormalizeConfigPath(const std::string& path);

}  // namespace cmd
