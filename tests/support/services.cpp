/*
 * Reads services.env into a key/value map, re-reading the file on every call; a missing file
 * answers nullopt, which ServiceValue turns into an empty string.
 */
#include "tests/support/services.hpp"

#include <cstdlib>
#include <fstream>

namespace testsupport {

std::optional<std::map<std::string, std::string>> LoadServices() {
  const char* dir = std::getenv("SERVICES_DIR");
  std::string path = std::string(dir ? dir : "/tmp/connector-services") + "/services.env";
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::map<std::string, std::string> out;
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Splits at the first '=', so a value may itself contain '='; a key that appears twice keeps
    // the later line's value.
    out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

std::string ServiceValue(const std::string& key) {
  auto s = LoadServices();
  if (!s) return {};
  auto it = s->find(key);
  return it == s->end() ? std::string() : it->second;
}

}  // namespace testsupport
