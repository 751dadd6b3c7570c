/*
 * Checks Merge's attribute and schema URL rules over a table of schema pairs, and that
 * DefaultResource reads both environment variables and skips malformed entries.
 */
#include "tools/telemetry/resource.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace telemetry {
namespace {

TEST(Resource, MergeLetsTheOverlayWinAndDropsConflictingSchemas) {
  struct Case {
    std::string base_schema, over_schema, merged_schema;
  };
  // Only the overlay has a URL, only the base has one, both agree, both differ.
  const Case cases[] = {
      {"", "https://opentelemetry.io/schemas/1.17.0", "https://opentelemetry.io/schemas/1.17.0"},
      {"https://opentelemetry.io/schemas/1.17.0", "", "https://opentelemetry.io/schemas/1.17.0"},
      {"https://opentelemetry.io/schemas/1.17.0", "https://opentelemetry.io/schemas/1.17.0",
       "https://opentelemetry.io/schemas/1.17.0"},
      {"https://opentelemetry.io/schemas/1.26.0", "https://opentelemetry.io/schemas/1.17.0", ""},
  };
  for (const auto& tc : cases) {
    Resource base{{{"service.name", "unknown_service:x"}, {"telemetry.sdk.language", "cpp"}}, tc.base_schema};
    Resource over{{{"service.name", "database-clickhouse"}, {"service.version", "2.9.3"}}, tc.over_schema};
    auto m = Merge(base, over);
    EXPECT_EQ(m.schema_url, tc.merged_schema);
    EXPECT_EQ(m.attributes["service.name"], "database-clickhouse");
    EXPECT_EQ(m.attributes["service.version"], "2.9.3");
    EXPECT_EQ(m.attributes["telemetry.sdk.language"], "cpp");
  }
}

TEST(Resource, DefaultTakesTheEnvironmentAndSkipsMalformedEntries) {
  ::setenv("OTEL_RESOURCE_ATTRIBUTES", "deployment.environment=prod, team=data%20platform,broken,bad=%zz", 1);
  ::setenv("OTEL_SERVICE_NAME", "from-env", 1);
  // The variables are cleared right after this call, so the second DefaultResource below sees none
  // and keeps the default service name.
  auto r = DefaultResource();
  ::unsetenv("OTEL_RESOURCE_ATTRIBUTES");
  ::unsetenv("OTEL_SERVICE_NAME");
  EXPECT_EQ(r.attributes["deployment.environment"], "prod");
  EXPECT_EQ(r.attributes["team"], "data platform");
  // "broken" has no '=' and "bad" fails to decode "%zz", so neither is stored while their
  // neighbours are.
  EXPECT_FALSE(r.attributes.contains("broken"));
  EXPECT_FALSE(r.attributes.contains("bad"));
  EXPECT_EQ(r.attributes["service.name"], "from-env");
  EXPECT_EQ(r.attributes["telemetry.sdk.name"], "opentelemetry");
  EXPECT_TRUE(DefaultResource().attributes["service.name"].starts_with("unknown_service:"));
}

}  // namespace
}  // namespace telemetry
