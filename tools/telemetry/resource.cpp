#include "tools/telemetry/resource.hpp"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string_view>

namespace telemetry {
namespace {

constexpr std::string_view kSdkSchemaUrl = "https://opentelemetry.io/schemas/1.26.0";
constexpr std::string_view kSdkVersion = "1.0.0";

std::mutex& ResourceMutex() {
  static std::mutex mu;
  return mu;
}
Resource& ResourceStorage() {
  static Resource r;
  return r;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> PercentDecode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

std::string ProcessName() {
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace

Resource Merge(const Resource& base, const Resource& over) {
  Resource out = base;
  for (const auto& [k, v] : over.attributes) out.attributes[k] = v;
  if (base.schema_url.empty()) {
    out.schema_url = over.schema_url;
  } else if (!over.schema_url.empty() && over.schema_url != base.schema_url) {
    out.schema_url.clear();
  }
  return out;
}

Resource DefaultResource() {
  Resource r;
  r.schema_url = std::string(kSdkSchemaUrl);
  r.attributes["telemetry.sdk.name"] = "opentelemetry";
  r.attributes["telemetry.sdk.language"] = "cpp";
  r.attributes["telemetry.sdk.version"] = std::string(kSdkVersion);
  r.attributes["service.name"] = "unknown_service:" + ProcessName();
  if (const char* env = std::getenv("OTEL_RESOURCE_ATTRIBUTES")) {
    std::string_view list = env;
    while (!list.empty()) {
      auto comma = list.find(',');
      std::string_view item = list.substr(0, comma);
      list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
      auto eq = item.find('=');
      if (eq == std::string_view::npos) continue;
      std::string_view key = Trim(item.substr(0, eq));
      auto value = PercentDecode(Trim(item.substr(eq + 1)));
      if (key.empty() || !value) continue;
      r.attributes[std::string(key)] = *value;
    }
  }
  if (const char* name = std::getenv("OTEL_SERVICE_NAME"); name && *name) r.attributes["service.name"] = name;
  return r;
}

void SetProcessResource(Resource resource) {
  std::lock_guard lk(ResourceMutex());
  ResourceStorage() = std::move(resource);
}

Resource ProcessResource() {
  std::lock_guard lk(ResourceMutex());
  return ResourceStorage();
}

}  // namespace telemetry
