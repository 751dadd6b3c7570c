#include "internal/tools/tracer/tracer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "config/config.hpp"

namespace tracer {
namespace {

TEST(InitTracer, OwnAttributesWinOverTheEnvironmentAndTheSchemaConflictIsDropped) {
  ::setenv("OTEL_SERVICE_NAME", "someone-else", 1);
  ::setenv("OTEL_RESOURCE_ATTRIBUTES", "service.version=0.0.1,host.role=test", 1);
  config::SetVersion("");
  auto r = InitTracer();
  ::unsetenv("OTEL_SERVICE_NAME");
  ::unsetenv("OTEL_RESOURCE_ATTRIBUTES");
  EXPECT_EQ(r.attributes["service.name"], "database-clickhouse");
  EXPECT_EQ(r.attributes["service.version"], "1.0.0");
  EXPECT_EQ(r.attributes["host.role"], "test");
  EXPECT_EQ(r.schema_url, "");  // the SDK's schema differs from 1.17.0
  EXPECT_EQ(telemetry::ProcessResource().attributes, r.attributes);
}

}  // namespace
}  // namespace tracer
