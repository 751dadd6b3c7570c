/*
 * Picks a configuration format from a path's extension and dispatches the text to the matching
 * reader. Format names are compared without regard to case. The support check and the dispatcher
 * accept the same twelve names, so a name that passes the check always reaches a reader.
 */
#include "tools/config-loader/formats.hpp"

#include "tools/ascii/ascii.hpp"

namespace config_loader {

// Only the last path element is searched, so "/etc/a.b/config" has no extension, while
// "config.tar.toml" gives "toml".
std::string FormatOfPath(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return std::string(name.substr(dot + 1));
}

bool IsSupportedFormat(std::string_view format) {
  static constexpr std::string_view kFormats[] = {"json", "yaml", "yml",    "toml",   "properties", "props",
                                                  "prop", "hcl",  "tfvars", "dotenv", "env",        "ini"};
  std::string lower = ascii::ToLower(format);
  for (auto f : kFormats) {
    if (lower == f) return true;
  }
  return false;
}

rt::Result<Object> ParseConfig(std::string_view format, std::string_view text) {
  std::string f = ascii::ToLower(format);
  if (f == "json") return ParseJson(text);
  if (f == "yaml" || f == "yml") return ParseYaml(text);
  if (f == "toml") return ParseToml(text);
  if (f == "properties" || f == "props" || f == "prop") return ParseProperties(text);
  if (f == "dotenv" || f == "env") return ParseDotenv(text);
  if (f == "ini") return ParseIni(text);
  if (f == "hcl" || f == "tfvars") return ParseHcl(text);
  // The unsupported name is quoted with its quotes and backslashes escaped and its original case
  // kept, so empty input reads "Unsupported Config Type \"\"".
  std::string quoted = "\"";
  for (char c : format) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return rt::Fail("Unsupported Config Type " + quoted);
}

}  // namespace config_loader
