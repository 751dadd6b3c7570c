#include "internal/tools/tracer/tracer.hpp"

#include "config/config.hpp"

namespace tracer {

telemetry::Resource InitTracer() {
  telemetry::Resource own;
  own.attributes["service.name"] = std::string(config::kServiceName);
  own.attributes["service.version"] = config::VersionOrFallback();
  own.schema_url = "https://opentelemetry.io/schemas/1.17.0";
  auto resource = telemetry::Merge(telemetry::DefaultResource(), own);
  telemetry::SetProcessResource(resource);
  return resource;
}

}  // namespace tracer
