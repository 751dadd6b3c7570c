#pragma once
// Joins the text forms of its arguments (the standard library here has no std::format).
#include <sstream>
#include <string>

namespace config_loader {
template <class... Args>
std::string Str(const Args&... args) {
  std::ostringstream out;
  (out << ... << args);
  return out.str();
}
}  // namespace config_loader
