// The streamed body of load-data, byte for byte, against committed golden files: any change to
// how a value is converted or written shows up here as a difference, whatever the transport.
// GOLDEN_UPDATE=1 rewrites the golden files from the current output instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "api/http/plugin-api/testing/route_fixture.hpp"

namespace api::http::plugin_api::testing {
namespace {

// The statement of a .sql file without its comment lines.
std::string Statement(const std::string& name) {
  std::istringstream in(ReadFile(TestData(name)));
  std::string sql;
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("--")) sql += line + "\n";
  }
  return sql;
}

// The first difference, shown with some context, so a failure says what changed.
std::string FirstDifference(const std::string& want, const std::string& got) {
  std::size_t at = 0;
  while (at < want.size() && at < got.size() && want[at] == got[at]) ++at;
  const std::size_t from = at < 80 ? 0 : at - 80;
  return "first difference at byte " + std::to_string(at) + " of " + std::to_string(want.size()) + " (got " +
         std::to_string(got.size()) + ")\nwant: " + want.substr(from, 160) + "\n got: " + got.substr(from, 160);
}

class LoadDataGoldenTest : public RouteTest {
 protected:
  // Every transport writes the same bytes: one golden file for all of them.
  void ExpectGolden(const std::string& sql_file, std::int64_t limit, const std::string& golden_file) {
    const std::string sql = Statement(sql_file);
    ASSERT_FALSE(sql.empty()) << TestData(sql_file);
    for (const Transport& t : Transports()) {
      const std::string golden_path = TestData(golden_file + ".json");
      const std::string body = R"({"connect_fields":)" + ConnectFields(t.fields) +
                               R"(,"query_fields":[{"name":"sql","value":)" + Quote(sql) + R"(}],"limit":)" +
                               std::to_string(limit) + "}";
      auto resp = Post("/api/v1/load-data", body);
      ASSERT_TRUE(resp) << t.name;
      ASSERT_EQ(resp->status, 200) << t.name;
      ASSERT_NE(resp->body.find(R"("complete":true)"), std::string::npos)
          << t.name << ": " << resp->body.substr(0, 400);
      if (&t == &Transports().front() && std::getenv("GOLDEN_UPDATE") != nullptr) {
        std::ofstream(golden_path, std::ios::binary) << resp->body;
      }
      const std::string golden = ReadFile(golden_path);
      ASSERT_FALSE(golden.empty()) << "no golden file at " << golden_path;
      EXPECT_TRUE(resp->body == golden) << t.name << ": " << FirstDifference(golden, resp->body);
    }
  }
};

TEST_F(LoadDataGoldenTest, EveryConversionRuleWritesTheGoldenBytesOverEveryTransport) {
  REQUIRE_SERVICES();
  // The 18.16 server's HTTP answers name a DateTime column with a zone just "DateTime"; its
  // values must still be written in the column's zone, as over the native protocol.
  ExpectGolden("load_data_golden_types.sql", 3, "load_data_golden_types");
}

TEST_F(LoadDataGoldenTest, ChunksAcrossSeveralBlocksWriteTheGoldenBytesOverEveryTransport) {
  REQUIRE_SERVICES();
  ExpectGolden("load_data_golden_bulk.sql", 700, "load_data_golden_bulk");
}

TEST_F(LoadDataGoldenTest, LimitZeroWritesTheGoldenBytesAsOneChunk) {
  REQUIRE_SERVICES();
  ExpectGolden("load_data_golden_bulk.sql", 0, "load_data_golden_bulk_one_chunk");
}

}  // namespace
}  // namespace api::http::plugin_api::testing
