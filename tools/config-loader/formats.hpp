#pragma once
// Configuration file formats, chosen by the file's extension, each read into a key tree.
#include <string>
#include <string_view>

#include "tools/config-loader/value.hpp"
#include "tools/runtime/error.hpp"

namespace config_loader {

// The text after the last "." of the last path element; empty when there is none.
std::string FormatOfPath(std::string_view path);
// json, yaml/yml, toml, properties/props/prop, dotenv/env, ini, hcl/tfvars.
bool IsSupportedFormat(std::string_view format);
// Reads `text` in `format`; an unsupported format gives "Unsupported Config Type %q".
rt::Result<Object> ParseConfig(std::string_view format, std::string_view text);

rt::Result<Object> ParseJson(std::string_view text);
rt::Result<Object> ParseYaml(std::string_view text);
rt::Result<Object> ParseToml(std::string_view text);
rt::Result<Object> ParseProperties(std::string_view text);
rt::Result<Object> ParseDotenv(std::string_view text);
rt::Result<Object> ParseIni(std::string_view text);
rt::Result<Object> ParseHcl(std::string_view text);

}  // namespace config_loader
