// JSON columns over HTTP from servers newer than the test server: a stand-in answers as
// ClickHouse's HTTP interface does (src/Server/HTTPHandler.cpp: any unknown URL parameter is a
// setting; an error before the body is a non-200 answer with "Code: N. DB::Exception: ...").
// Its Native bodies follow src/Formats/NativeWriter.cpp at client_protocol_version=54460
// (BlockInfo and a has-custom byte per column) and JSON as text follows
// src/DataTypes/Serializations/SerializationObject.cpp (version 1, then a String per row).
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "clickhouse-client/connection.hpp"
#include "clickhouse-client/http/server_state.hpp"
#include "clickhouse-client/wire/writer.hpp"
#include "tests/support/recording_server.hpp"
#include "tools/web/ctx.hpp"

namespace clickhouse_client::http {
namespace {

constexpr std::string_view kJsonAsText = "output_format_native_write_json_as_string";

std::string JsonBlock(bool as_text) {
  wire::Writer w;
  w.WriteVarUInt(1);  // BlockInfo: is_overflows
  w.WriteFixed<std::uint8_t>(0);
  w.WriteVarUInt(2);  // bucket_num
  w.WriteFixed<std::int32_t>(-1);
  w.WriteVarUInt(0);
  w.WriteVarUInt(1);  // columns
  w.WriteVarUInt(1);  // rows
  w.WriteString("j");
  w.WriteString("JSON");
  w.WriteFixed<std::uint8_t>(0);
  // Without the setting, current servers write their object layout (version 2 and its paths).
  w.WriteFixed<std::uint64_t>(as_text ? 1 : 2);
  w.WriteString(R"({"a":1})");
  return w.Take();
}

bool AsksForJsonAsText(const web::Ctx& c) { return c.Query(kJsonAsText) == "1"; }

TEST(HttpJsonAsText, ServersFrom2410AreAskedForTextAndTheirJsonIsRead) {
  struct Case {
    std::string version;
    bool asked;
  };
  for (const Case& c : std::vector<Case>{{"25.3.2.39", true}, {"24.10.1.2812", true}, {"24.9.3.128", false}}) {
    SCOPED_TRACE(c.version);
    testsupport::RecordingServer server([&](web::Ctx& ctx) {
      if (ctx.Body() == kServerQuery) return ctx.String(200, c.version + "\tUTC\n");
      ctx.Data(200, "application/octet-stream", JsonBlock(AsksForJsonAsText(ctx)));
    });
    auto connection = Connection::Open("http://default@127.0.0.1:" + std::to_string(server.Port()) + "/db");
    ASSERT_TRUE(connection);
    auto result = connection->Query(rt::Context::Background(), "SELECT j FROM t");
    if (c.asked) {
      ASSERT_TRUE(result) << result.error().Message();
      ASSERT_TRUE(result->Next());
      EXPECT_EQ(result->ValueAt(0).AsText(), R"({"a":1})");
    } else {
      // The object layout is not read: the column says so, with its name.
      ASSERT_FALSE(result);
      EXPECT_NE(result.error().Innermost().Message().find("column \"j\" has type JSON"), std::string::npos)
          << result.error().Message();
    }
    connection->Close();
  }
}

TEST(HttpJsonAsText, ALoginThatRefusesTheSettingGetsTheQueryAgainWithoutIt) {
  std::atomic<int> refused{0};
  testsupport::RecordingServer server([&](web::Ctx& ctx) {
    if (ctx.Body() == kServerQuery) return ctx.String(200, "25.3.2.39\tUTC\n");
    if (AsksForJsonAsText(ctx)) {
      ++refused;
      return ctx.String(500,
                        "Code: 164. DB::Exception: Cannot modify 'output_format_native_write_json_as_string' setting "
                        "in readonly mode. (READONLY) (version 25.3.2.39 (official build))\n");
    }
    ctx.Data(200, "application/octet-stream", JsonBlock(false));
  });
  auto connection = Connection::Open("http://default@127.0.0.1:" + std::to_string(server.Port()) + "/db");
  ASSERT_TRUE(connection);
  for (int i = 0; i < 2; ++i) {
    auto result = connection->Query(rt::Context::Background(), "SELECT j FROM t");
    // The query ran; the JSON column it holds cannot be read without text, and says so.
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().Innermost().Message().find("JSON in serialization version 2"), std::string::npos)
        << result.error().Message();
  }
  EXPECT_EQ(refused.load(), 1) << "asked once, then never again on this connection";
  connection->Close();
}

}  // namespace
}  // namespace clickhouse_client::http
