/*
 * Exercises the streamed load-data route against a live database. A small scanner splits the body
 * into back-to-back JSON objects, and a counter reads each chunk's data array, so tests can check
 * chunk sizes, the complete flag and error chunks. Cases cover limits and server block sizes, and
 * failures before and after the headers. They also cover NaN handling and clients that leave,
 * half-close or hang up after the last chunk, checking the server-side query and the log.
 */
#include <gtest/gtest.h>

#include <thread>

#include "api/http/plugin-api/testing/route_fixture.hpp"
#include "tests/support/eventually.hpp"
#include "tools/json/input.hpp"

namespace api::http::plugin_api::testing {
namespace {

// The body is JSON objects written back to back; splits it into the objects' texts.
std::vector<std::string> SplitChunks(std::string_view body) {
  std::vector<std::string> out;
  // depth counts open braces and brackets outside strings; an object's text ends when depth
  // returns to 0.
  int depth = 0;
  bool in_string = false, escaped = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char ch = body[i];
    // Inside a string only escapes and the closing quote matter, so braces in values such as an
    // error text never move depth.
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (ch == '\\')
        escaped = true;
      else if (ch == '"')
        in_string = false;
      continue;
    }
    if (ch == '"') in_string = true;
    if (ch == '{' || ch == '[') {
      // start is set only at depth 0, so nested objects and arrays stay inside their enclosing
      // chunk.
      if (depth++ == 0) start = i;
    }
    if (ch == '}' || ch == ']') {
      // For {"data":[{"n":0}]}{...} depth goes 1, 2, 3 and back to 0 at the first object's last
      // brace, giving one entry per top-level value.
      if (--depth == 0) out.emplace_back(body.substr(start, i - start + 1));
    }
  }
  // Text outside any object is skipped, and an object cut off before its closing brace is not
  // returned.
  return out;
}

class LoadDataTest : public RouteTest {
 protected:
  // limit goes in as a raw number, so a negative value reaches the route as written.
  std::string Body(const std::string& sql, std::int64_t limit, std::vector<Field> connect = {}) {
    return R"({"connect_fields":)" + ConnectFields(connect) + R"(,"query_fields":[{"name":"sql","value":)" +
           Quote(sql) + R"(}],"limit":)" + std::to_string(limit) + "}";
  }
};

// Counts the row objects of a chunk's data list.
std::size_t RowsIn(const std::string& chunk) {
  // A chunk that fails to parse counts as 0 rows, as does one whose data is null rather than an
  // array.
  auto doc = json::ParseFirstValue(chunk);
  if (!doc) return 0;
  const json::Input root = doc->Root();
  // Members are scanned by key, so data is found wherever it stands in the object.
  for (std::size_t i = 0; i < root.MemberCount(); ++i) {
    if (root.KeyAt(i) == "data" && root.MemberAt(i).kind() == json::Kind::Array) return root.MemberAt(i).ArraySize();
  }
  return 0;
}

TEST_F(LoadDataTest, ChunksHoldExactlyLimitRows) {
  REQUIRE_SERVICES();
  struct Case {
    std::string name;
    int rows;
    std::int64_t limit;
    std::vector<std::size_t> sizes;
  };
  // 25 rows by 10 give 10, 10 and 5 with complete on the 5. When the rows divide evenly, an extra
  // empty chunk carries complete. No rows give one empty complete chunk, and limit 0 puts every
  // row in one chunk.
  const std::vector<Case> cases = {
      {"25 rows by 10", 25, 10, {10, 10, 5}},
      {"20 rows by 10", 20, 10, {10, 10, 0}},
      {"no rows", 0, 10, {0}},
      {"limit 0 sends everything at once", 25, 0, {25}},
  };
  for (const auto& c : cases) {
    // Each case runs with the default transport and again with http-port 1, and both must chunk
    // the same way.
    for (const std::vector<Field>& transport : {std::vector<Field>{}, std::vector<Field>{{"http-port", "1"}}}) {
      auto resp =
          Post("/api/v1/load-data",
               Body("SELECT number AS n FROM system.numbers LIMIT " + std::to_string(c.rows), c.limit, transport));
      ASSERT_TRUE(resp) << c.name;
      EXPECT_EQ(resp->status, 200) << c.name;
      EXPECT_EQ(resp->headers.Get("Content-Type"), "application/x-ndjson");
      EXPECT_EQ(resp->headers.Get("Cache-Control"), "no-cache");
      // Chunks follow one another with no newline, although the content type is ndjson.
      EXPECT_EQ(resp->body.find('\n'), std::string::npos) << "no separator between chunks";
      const auto chunks = SplitChunks(resp->body);
      ASSERT_EQ(chunks.size(), c.sizes.size()) << c.name << ": " << resp->body;
      for (std::size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(RowsIn(chunks[i]), c.sizes[i]) << c.name << " chunk " << i;
        const bool last = i + 1 == chunks.size();
        // Only the last chunk may say complete true; every earlier one says false.
        EXPECT_NE(chunks[i].find(last ? R"("complete":true)" : R"("complete":false)"), std::string::npos) << chunks[i];
        // progress and total stay 0 in every chunk.
        EXPECT_NE(chunks[i].find(R"("progress":0,"total":0)"), std::string::npos);
      }
    }
  }
  // Three rows by two give exactly two objects, the second with one row and complete true; error
  // is an empty string when nothing failed.
  auto first = Post("/api/v1/load-data", Body("SELECT number AS n FROM system.numbers LIMIT 3", 2));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->body, R"({"data":[{"n":0},{"n":1}],"progress":0,"total":0,"complete":false,"error":""})"
                         R"({"data":[{"n":2}],"progress":0,"total":0,"complete":true,"error":""})");
}

// ClickHouse sizes its blocks by the limit the stream sends at, so what a stream holds follows
// `limit`, not the server's 65,536-row default. blockSize() shows the size of the block a row
// travelled in (the filter keeps the server from shrinking blocks to the LIMIT).
TEST_F(LoadDataTest, ServerBlocksFollowTheLimit) {
  REQUIRE_SERVICES();
  struct Case {
    std::int64_t limit;
    std::string block_rows;
  };
  // The expectations show limits 1 and 10 still travelling in 1024-row blocks, 5000 in blocks of
  // 5000, and 100000 and 0 in 65536-row blocks.
  const std::vector<Case> cases = {{1, "1024"}, {10, "1024"}, {5000, "5000"}, {100000, "65536"}, {0, "65536"}};
  const std::string sql = "SELECT blockSize() AS b FROM system.numbers WHERE number < 200000 LIMIT 1";
  for (const auto& c : cases) {
    for (const std::vector<Field>& transport : {std::vector<Field>{}, std::vector<Field>{{"http-port", "1"}}}) {
      const std::string name = "limit " + std::to_string(c.limit) + (transport.empty() ? " over http" : " native");
      auto resp = Post("/api/v1/load-data", Body(sql, c.limit, transport));
      ASSERT_TRUE(resp) << name;
      EXPECT_NE(resp->body.find(R"({"b":)" + c.block_rows + "}"), std::string::npos) << name << ": " << resp->body;
    }
  }
}

TEST_F(LoadDataTest, FailuresBeforeAndAfterTheHeaders) {
  REQUIRE_SERVICES();
  // A body that is not JSON fails in the middleware before the stream starts, so it is an ordinary
  // JSON error answer.
  auto not_json = Post("/api/v1/load-data", "{");
  ASSERT_TRUE(not_json);
  EXPECT_EQ(not_json->status, 400);
  EXPECT_EQ(not_json->headers.Get("Content-Type"), "application/json; charset=utf-8");

  // Limit -1 is refused with 400 as well, since no headers have gone out yet.
  auto negative = Post("/api/v1/load-data", Body("SELECT 1", -1));
  ASSERT_TRUE(negative);
  EXPECT_EQ(negative->status, 400);
  EXPECT_NE(negative->body.find(R"("code":"bad request")"), std::string::npos) << negative->body;

  // Bad credentials fail only after the 200 head, so they arrive as one chunk with null data and
  // complete false, carrying just the innermost cause.
  auto wrong = Post("/api/v1/load-data", Body("SELECT 1", 10, {{"password", "wrong"}}));
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 200);
  const auto chunks = SplitChunks(wrong->body);
  ASSERT_EQ(chunks.size(), 1u) << wrong->body;
  EXPECT_TRUE(chunks[0].starts_with(R"({"data":null,"progress":0,"total":0,"complete":false,"error":")")) << chunks[0];
  EXPECT_EQ(chunks[0].find("module_use_case"), std::string::npos) << "only the innermost cause: " << chunks[0];

  // A missing table also yields an error chunk inside a 200 stream and never a complete chunk.
  auto bad_sql = Post("/api/v1/load-data", Body("SELECT * FROM plugin_missing.table", 10));
  ASSERT_TRUE(bad_sql);
  EXPECT_EQ(bad_sql->status, 200);
  EXPECT_NE(bad_sql->body.find(R"("complete":false,"error":")"), std::string::npos) << bad_sql->body;
  EXPECT_EQ(bad_sql->body.find(R"("complete":true)"), std::string::npos);
}

// A query that fails after rows have gone out ends the stream with the server's code and text,
// never with a complete chunk: over HTTP 18.16 appends its text to a body it has begun.
TEST_F(LoadDataTest, AnErrorAfterTheFirstRowsEndsTheStreamWithTheServersError) {
  REQUIRE_SERVICES();
  // throwIf fires at row 500000, after rows 0 to 499999 could fill five chunks of 100000.
  const std::string sql = "SELECT number AS n, throwIf(number = 500000) AS t FROM system.numbers LIMIT 600000";
  for (const std::vector<Field>& transport : {std::vector<Field>{}, std::vector<Field>{{"http-port", "1"}}}) {
    const std::string name = transport.empty() ? "over http" : "native";
    auto resp = Post("/api/v1/load-data", Body(sql, 100000, transport));
    ASSERT_TRUE(resp) << name;
    EXPECT_EQ(resp->status, 200) << name;
    const auto chunks = SplitChunks(resp->body);
    ASSERT_GE(chunks.size(), 2u) << name << ": rows went out before the error";
    // Every chunk before the error chunk must be full, so no partial block leaks out ahead of the
    // failure.
    for (std::size_t i = 0; i + 1 < chunks.size(); ++i) EXPECT_EQ(RowsIn(chunks[i]), 100000u) << name << " chunk " << i;
    const std::string& last = chunks.back();
    EXPECT_TRUE(last.starts_with(R"({"data":null,"progress":0,"total":0,"complete":false,"error":")"))
        << name << ": " << last;
    // The server's code and the failing function's name must both reach the error text.
    EXPECT_NE(last.find("395"), std::string::npos) << name << ": " << last;
    EXPECT_NE(last.find("throwIf"), std::string::npos) << name << ": " << last;
    EXPECT_EQ(resp->body.find(R"("complete":true)"), std::string::npos) << name;
  }
}

TEST_F(LoadDataTest, NaNInNullableColumnsDropsTheKey) {
  REQUIRE_SERVICES();
  // The nullable NaN nf loses its key entirely, while plain NaN f becomes null; x shows the row
  // itself still goes out.
  auto resp = Post("/api/v1/load-data", Body("SELECT nan AS f, CAST(nan AS Nullable(Float64)) AS nf, 1 AS x", 10));
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->body, R"({"data":[{"f":null,"x":1}],"progress":0,"total":0,"complete":true,"error":""})");
}

TEST_F(LoadDataTest, ClientGoneStopsTheServerQuery) {
  REQUIRE_SERVICES();
  // The process id makes the marker unique, so the count below finds only this test's query.
  const std::string marker = "plugin_gone_" + std::to_string(::getpid());
  web::testing::Connection conn(server_->Port());
  ASSERT_TRUE(conn.Connected());
  // No LIMIT, so the query keeps running until the client leaves.
  const std::string body = Body("SELECT number AS n, '" + marker + "' AS m FROM system.numbers", 1000);
  // A raw request over a socket lets the test decide when the connection closes.
  ASSERT_TRUE(conn.Send("POST /api/v1/load-data HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\n\r\n" + body));
  auto head = conn.ReadHead();
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  ASSERT_TRUE(conn.ReadSome());  // rows are flowing
  // NOT LIKE '%processes%' leaves out this counting query, whose text also holds the marker.
  const std::string running =
      "SELECT count() FROM system.processes WHERE query LIKE '%" + marker + "%' AND query NOT LIKE '%processes%'";
  EXPECT_EQ(QueryText(running), "1\n");
  conn.Close();
  std::string left;
  // Polls every 100 ms for up to 10 seconds until the server-side query is gone after the close.
  testsupport::Eventually([&] { return (left = QueryText(running)) == "0\n"; }, std::chrono::seconds(10),
                          std::chrono::milliseconds(100));
  EXPECT_EQ(left, "0\n") << "the server-side query still runs";
}

// A client that closes its sending side after the request is still there to read: it gets the
// whole load, ended by the complete chunk, not an empty stream that looks whole.
TEST_F(LoadDataTest, AHalfClosedClientGetsTheWholeLoad) {
  REQUIRE_SERVICES();
  for (const std::vector<Field>& transport : {std::vector<Field>{}, std::vector<Field>{{"http-port", "1"}}}) {
    SCOPED_TRACE(transport.empty() ? "native" : "http");
    web::testing::Connection conn(server_->Port());
    ASSERT_TRUE(conn.Connected());
    conn.SkipInterimAnswers();
    const std::string body = Body("SELECT number AS n FROM system.numbers LIMIT 25", 10, transport);
    ASSERT_TRUE(conn.Send("POST /api/v1/load-data HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body));
    // After the sending side closes, the route must still write 10, 10 and 5 rows in three chunks,
    // the last one complete.
    conn.ShutdownWrite();
    auto resp = conn.Read();
    ASSERT_TRUE(resp) << resp.error().Message();
    EXPECT_EQ(resp->status, 200);
    const auto chunks = SplitChunks(resp->body);
    ASSERT_EQ(chunks.size(), 3u) << resp->body;
    EXPECT_EQ(RowsIn(chunks[0]) + RowsIn(chunks[1]) + RowsIn(chunks[2]), 25u);
    EXPECT_NE(chunks[2].find(R"("complete":true)"), std::string::npos) << chunks[2];
  }
  // The log must not report a client gone, since the client read everything.
  EXPECT_FALSE(logger_->Contains("client gone in middle of stream")) << logger_->Dump();
}

// The client stops reading and then closes: the stream's pending write ends on the disconnect,
// so the handler gets control back and logs it.
TEST_F(LoadDataTest, ClientGoneIsLogged) {
  REQUIRE_SERVICES();
  web::testing::Connection conn(server_->Port());
  ASSERT_TRUE(conn.Connected());
  // No LIMIT, so the stream is still running when the client closes.
  const std::string body = Body("SELECT number AS n FROM system.numbers", 1000);
  ASSERT_TRUE(conn.Send("POST /api/v1/load-data HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\n\r\n" + body));
  ASSERT_TRUE(conn.ReadHead());
  ASSERT_TRUE(conn.ReadSome());
  conn.Close();
  // The log line is written by the request's handler after the disconnect, so it is awaited rather
  // than checked at once.
  EXPECT_TRUE(testsupport::Eventually([&] { return logger_->Contains("client gone in middle of stream"); },
                                      std::chrono::seconds(5), std::chrono::milliseconds(100)))
      << logger_->Dump();
}

// A client that hangs up as soon as the complete chunk is in has received everything: that is
// no stream broken off, however quickly the server notices the hang-up.
TEST_F(LoadDataTest, ClientLeavingAfterTheCompleteChunkIsNoBrokenStream) {
  REQUIRE_SERVICES();
  const std::string body = Body("SELECT number AS n FROM system.numbers LIMIT 3", 2);
  // Twenty rounds make a race between the last write and the hang-up likely to show.
  for (int round = 0; round < 20; ++round) {
    web::testing::Connection conn(server_->Port());
    ASSERT_TRUE(conn.Connected());
    ASSERT_TRUE(conn.Send("POST /api/v1/load-data HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body));
    ASSERT_TRUE(conn.ReadHead());
    std::string received;
    // Reads until complete true has arrived, then closes at once.
    while (received.find(R"("complete":true)") == std::string::npos) {
      auto more = conn.ReadSome();
      ASSERT_TRUE(more) << received;
      received += *more;
    }
    conn.Close();
  }
  // The pause gives the handler time to notice the hang-ups before the log is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(logger_->Contains("client gone in middle of stream")) << logger_->Dump();
}

}  // namespace
}  // namespace api::http::plugin_api::testing
