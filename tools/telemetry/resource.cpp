/*
 * Builds the telemetry resource and keeps one copy for the whole process. DefaultResource layers
 * SDK attributes, then OTEL_RESOURCE_ATTRIBUTES, then OTEL_SERVICE_NAME, so later sources override
 * earlier ones. SetProcessResource and ProcessResource replace and copy the shared value under one
 * mutex.
 */
#include "tools/telemetry/resource.hpp"

#include "tools/ascii/ascii.hpp"
#include "tools/percent/percent.hpp"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string_view>

namespace telemetry {
namespace {

constexpr std::string_view kSdkSchemaUrl = "https://opentelemetry.io/schemas/1.26.0";
constexpr std::string_view kSdkVersion = "1.0.0";

// Function-local statics are built on first use, so ProcessResource before any SetProcessResource
// returns an empty Resource.
std::mutex& ResourceMutex() {
  static std::mutex mu;
  return mu;
}
Resource& ResourceStorage() {
  static Resource r;
  return r;
}

// First line of /proc/self/comm; if it cannot be read the name is empty and the service name is
// just "unknown_service:".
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
      // Entries with no '=', an empty key or an undecodable value are skipped one at a time; the
      // rest of the list is still read.
      if (eq == std::string_view::npos) continue;
      std::string_view key = ascii::TrimOws(item.substr(0, eq));
      auto value = percent::Decode(ascii::TrimOws(item.substr(eq + 1)));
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
