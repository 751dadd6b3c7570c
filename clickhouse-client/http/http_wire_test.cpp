/*
 * Tests the HTTP framing by replaying fixed answers through ScriptedStream at several read sizes.
 * It checks decoded bodies, reuse after the body, and refusal of malformed answers, and also the
 * TSV parser's unescaping and row splitting.
 */
#include "clickhouse-client/http/http_wire.hpp"

#include <gtest/gtest.h>

#include "clickhouse-client/http/testing/scripted_stream.hpp"
#include "clickhouse-client/http/tsv.hpp"

namespace clickhouse_client::http {
namespace {

using http_testing::ScriptedStream;

rt::Result<std::string> Body(const std::string& answer, std::size_t step, ResponseHead* head_out = nullptr,
                             bool* reusable = nullptr) {
  // ScriptedStream hands out at most step bytes per read, so step 1 splits every header and every
  // chunk size across reads.
  HttpWire wire(std::make_unique<ScriptedStream>(answer, step));
  auto head = wire.ReadHead(rt::Context::Background());
  if (!head) return rt::Fail(head.error());
  if (head_out) *head_out = *head;
  // 1 << 20 is 1,048,576 bytes, far above any body here, so nothing is dropped.
  auto body = wire.ReadBodyText(rt::Context::Background(), 1 << 20);
  if (reusable) *reusable = wire.Reusable();
  return body;
}

TEST(HttpWire, DecodesEachFramingWhateverTheReadSizes) {
  struct Case {
    std::string name;
    std::string answer;
    std::string body;
    bool reusable;
  } cases[] = {
      {"chunked with extension and trailer",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nX-ClickHouse-Exception-Tag: abc\r\n\r\n"
       "5;ext=1\r\nhello\r\n7\r\n, world\r\n0\r\nTrailer: x\r\n\r\n",
       "hello, world", true},
      {"content length", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nCode: 60.", "Code: 60.", true},
      {"until close", "HTTP/1.0 200 OK\r\nConnection: close\r\n\r\nrest of it", "rest of it", false},
      {"interim 100 first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", "ok", true},
  };
  for (const auto& c : cases) {
    // Step 4096 is more than any answer here, while 1 and 3 cut each answer at many different
    // points.
    for (std::size_t step : {1u, 3u, 4096u}) {
      SCOPED_TRACE(c.name + " step " + std::to_string(step));
      bool reusable = false;
      auto body = Body(c.answer, step, nullptr, &reusable);
      ASSERT_TRUE(body) << body.error().Message();
      EXPECT_EQ(*body, c.body);
      // Only the close-delimited HTTP/1.0 answer is not reusable, since its body ends only when
      // the server closes.
      EXPECT_EQ(reusable, c.reusable);
    }
  }
  ResponseHead head;
  // A step of 7 lands on yet other boundaries, and the header is then looked up in lower case to
  // check that matching ignores case.
  ASSERT_TRUE(Body(cases[0].answer, 7, &head));
  EXPECT_EQ(head.status, 200);
  ASSERT_NE(head.Header("x-clickhouse-exception-tag"), nullptr);
  EXPECT_EQ(*head.Header("x-clickhouse-exception-tag"), "abc");
}

TEST(HttpWire, RefusesMalformedOrTruncatedAnswers) {
  // In order: a chunk size that is not hex, chunk data not followed by CRLF, a body cut off inside
  // a chunk, fewer bytes than Content-Length, a negative length, a status line that is not HTTP,
  // and a 20000-byte header field, past the 16384-byte line limit.
  const std::string bad[] = {
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n",
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhelloXX0\r\n\r\n",
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel",
      "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort",
      "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n",
      "SMTP ready\r\n\r\n",
      "HTTP/1.1 200 OK\r\nX: " + std::string(20000, 'a') + "\r\n\r\n",
  };
  for (const auto& answer : bad) {
    auto body = Body(answer, 5);
    EXPECT_FALSE(body) << answer.substr(0, 60);
  }
}

TEST(HttpTsv, UnescapesFieldsAndSplitsRows) {
  // The escaped \' becomes a quote, \n inside a field becomes a newline rather than ending the
  // row, and \t becomes a tab rather than splitting the field.
  auto rows = ParseTsv("a\tEnum8(\\'x\\' = 1)\nline\\nbreak\ttab\\there\n");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][1], "Enum8('x' = 1)");
  EXPECT_EQ(rows[1][0], "line\nbreak");
  EXPECT_EQ(rows[1][1], "tab\there");
  EXPECT_TRUE(ParseTsv("").empty());
}

}  // namespace
}  // namespace clickhouse_client::http
