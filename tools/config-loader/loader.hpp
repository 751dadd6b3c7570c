#pragma once
// Loads a configuration record from its defaults, a file and environment variables, in that
// order of increasing precedence, and dumps the loaded record for `echo`.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/config-loader/field.hpp"
#include "tools/runtime/error.hpp"

namespace config_loader {

enum class LogLevel { Error, Info };

struct LoadOptions {
  // Looks up an environment variable; nullopt when unset (set but empty is "").
  std::function<std::optional<std::string>(const std::string& name)> lookup_env;
  // Where the loader's own log lines go; loading happens before any logger exists.
  std::function<void(LogLevel, std::string_view message)> log;
};

std::optional<std::string> LookupProcessEnv(const std::string& name);
// One plain-text log line on standard error: time="..." level=error msg="...", the message
// quoted by the value rule of every log line (logging::Quote).
void LogToStderr(LogLevel level, std::string_view message);

// PREFIX_KEY_PATH upper-cased, every "." of the key path as "_".
std::string EnvVarName(std::string_view prefix, std::string_view key);

// The loading state of a record: its fields and environment prefix.
class ConfigEmbedding {
 public:
  // A file that is missing, unreadable, malformed or of an unsupported format is logged at
  // error level and loading goes on with defaults and environment. Returns an error only when
  // a value does not convert to its field's type.
  rt::Status Init(std::string path, std::vector<Field> fields, std::string prefix, LoadOptions options = {});

  // "env": PREFIX_KEY=value lines; "yaml": YAML with sorted keys; anything else: JSON with sorted
  // keys indented by four spaces. Secret fields are left out; ConfigEmbedding shows as {}.
  std::string Marshal(std::string_view format) const;

  const std::string& Prefix() const { return prefix_; }
  const std::string& ConfigFileUsed() const { return path_; }

 private:
  std::string path_;
  std::string prefix_;
  std::vector<Field> fields_;
};

}  // namespace config_loader

namespace config_loader {
// The dump of Marshal for any set of fields.
std::string Dump(const std::vector<Field>& fields, std::string_view prefix, std::string_view format);
}  // namespace config_loader
