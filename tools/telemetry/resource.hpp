#pragma once
// The resource that describes this process to tracing: attribute pairs plus the schema URL
// of the semantic conventions they follow. Spans are not exported, so it stays in-process.
#include <map>
#include <string>

namespace telemetry {

struct Resource {
  std::map<std::string, std::string> attributes;
  std::string schema_url;
};

// Attributes of `over` win; the schema URL is kept when only one side has one or both
// agree, and dropped when they differ.
Resource Merge(const Resource& base, const Resource& over);

// What the SDK reports by itself: its name, language and version, a default service name,
// then OTEL_RESOURCE_ATTRIBUTES ("k=v,..." with percent-encoded values; malformed entries
// are skipped) and OTEL_SERVICE_NAME from the environment.
Resource DefaultResource();

// The process-wide resource installed at start-up (empty before).
void SetProcessResource(Resource resource);
Resource ProcessResource();

}  // namespace telemetry
