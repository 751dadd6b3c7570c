// The routes against a scripted 25.x server over HTTP whose query fails after its first block.
// The answers are the bytes src/Formats/NativeWriter.cpp, src/Server/HTTP/
// WriteBufferFromHTTPServerResponse.cpp (untagged, about 24.12 to 25.10) and src/Server/HTTP/
// HTTP1/HTTP1ServerResponse.cpp (tagged, 25.11 on) write; tests/support builds them.
#include <gtest/gtest.h>

#include "api/http/plugin-api/testing/route_fixture.hpp"
#include "tests/support/modern_clickhouse_http.hpp"

namespace api::http::plugin_api::testing {
namespace {

namespace mh = testsupport::modern_http;

constexpr std::string_view kTag = "pqhbnzkwrtlamvxe";
constexpr std::string_view kMessage =
    "Code: 159. DB::Exception: Timeout exceeded: elapsed 30.000402 seconds, maximum: 30. (TIMEOUT_EXCEEDED) "
    "(version 25.11.1.1 (official build))";

enum class Form { Appended, Untagged, Tagged };

struct Case {
  std::string name;
  Form form;
  bool tag_header;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"appended", Form::Appended, false},
    {"untagged chunk", Form::Untagged, false},
    {"tagged block", Form::Tagged, true},
    {"tagged block without its header", Form::Tagged, false},
};

// The server's answer to a query: three rows, then the error in the case's form. A count has
// its one row and ends well.
testsupport::PeerAnswer QueryAnswer(const Case& c, const testsupport::PeerRequest& req) {
  const std::string tag = c.tag_header ? std::string(kTag) : std::string();
  if (req.body.find("COUNT(*)") != std::string::npos) {
    return {
        .pieces = {mh::AnswerHead("Native", tag) + mh::Chunk(mh::NativeBlock(1, {mh::UInt64Column("COUNT()", {3})})) +
                   std::string(mh::kFinalChunk)},
        .close = false};
  }
  const std::string block =
      mh::NativeBlock(3, {mh::UInt64Column("n", {0, 1, 2}), mh::StringColumn("s", {"a", "b", "c"})});
  std::string answer = mh::AnswerHead("Native", tag);
  switch (c.form) {
    case Form::Appended:
      // The error text comes in the same buffer as the block before it.
      answer += mh::Chunk(block + mh::AppendedError(kMessage)) + std::string(mh::kFinalChunk);
      return {.pieces = {answer}, .close = false};
    case Form::Untagged:
      return {.pieces = {answer + mh::Chunk(block), mh::Chunk(mh::UntaggedErrorBlock(kMessage))}, .close = true};
    case Form::Tagged:
      return {.pieces = {answer + mh::Chunk(block), mh::Chunk(mh::TaggedErrorBlock(kTag, kMessage))}, .close = true};
  }
  return {};
}

class ModernServerErrorTest : public RouteTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    RouteTest::SetUp();
    const Case c = GetParam();
    peer_ = std::make_unique<testsupport::ScriptedHttpPeer>(
        mh::ModernServer(c.tag_header ? std::string(kTag) : std::string(),
                         [c](const testsupport::PeerRequest& req) { return QueryAnswer(c, req); }));
    ASSERT_NE(peer_->Port(), 0);
  }
  std::string Fields() const {
    return ConnectFields({{"host", "127.0.0.1"}, {"http-port", std::to_string(peer_->Port())}, {"native-port", "1"}});
  }

  std::unique_ptr<testsupport::ScriptedHttpPeer> peer_;
};

TEST_P(ModernServerErrorTest, LoadDataEndsWithTheServersErrorChunk) {
  auto resp =
      Post("/api/v1/load-data", R"({"connect_fields":)" + Fields() +
                                    R"(,"query_fields":[{"name":"sql","value":"SELECT n, s FROM t"}],"limit":2})");
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->status, 200);
  EXPECT_EQ(resp->body,
            R"({"data":[{"n":0,"s":"a"},{"n":1,"s":"b"}],"progress":0,"total":0,"complete":false,"error":""})"
            R"({"data":null,"progress":0,"total":0,"complete":false,"error":")" +
                std::string(kMessage) + R"("})");
}

TEST_P(ModernServerErrorTest, GetRowsFailsWithTheServersError) {
  auto resp =
      Post("/api/v1/get-rows", R"({"connect_fields":)" + Fields() +
                                   R"(,"query_fields":[{"name":"sql","value":"SELECT n, s FROM t"}],"limit":10})");
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->status, 500) << resp->body;
  EXPECT_NE(resp->body.find(R"("title":"Unhandled error")"), std::string::npos) << resp->body;
  // The logged cause is the server's own error, not a body that could not be decoded.
  EXPECT_TRUE(logger_->Contains(kMessage)) << logger_->Dump();
  EXPECT_FALSE(logger_->Contains("BlockInfo")) << logger_->Dump();
}

INSTANTIATE_TEST_SUITE_P(Forms, ModernServerErrorTest, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name;
  for (const char ch : info.param.name) name.push_back(std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_');
  return name;
});

}  // namespace
}  // namespace api::http::plugin_api::testing
