/*
 * Sends one SQL statement as the body of a POST to the ClickHouse HTTP port named by the test
 * services. It reads the whole answer with the shared client framing and returns the body, or
 * returns the body as the error when the status is not 200.
 */
#include "tests/support/clickhouse_http.hpp"

#include "tests/support/services.hpp"
#include "tools/http-client-wire/answer_reader.hpp"
#include "tools/net/stream.hpp"

namespace testsupport {

rt::Result<std::string> ClickHouseHttpQuery(const std::string& sql) {
  const rt::Context& ctx = rt::Context::Background();
  const std::string host = ServiceValue("CLICKHOUSE_HOST");
  net::StreamOptions options;
  options.host = host;
  // std::stoi throws when the configured port is not a number.
  options.port = static_cast<std::uint16_t>(std::stoi(ServiceValue("CLICKHOUSE_HTTP_PORT")));
  options.io_timeout = std::chrono::seconds(60);
  auto stream = net::DialStream(ctx, options);
  if (!stream) return rt::Fail(rt::Error::Wrap(stream.error(), "connect"));
  const std::string request =
      "POST / HTTP/1.0\r\nHost: " + host + "\r\nContent-Length: " + std::to_string(sql.size()) + "\r\n\r\n" + sql;
  if (auto st = (*stream)->WriteAll(ctx, request.data(), request.size()); !st) return rt::Fail(st.error());
  http_client_wire::AnswerReader answer(**stream, {});
  auto head = answer.ReadHead(ctx);
  if (!head) return rt::Fail("malformed answer: " + head.error().detail + head.error().error.Message());
  std::string body;
  char buf[4096];
  for (;;) {
    auto got = answer.ReadBody(ctx, buf, sizeof buf);
    if (!got) return rt::Fail("reading the answer: " + got.error().detail + got.error().error.Message());
    if (*got == 0) break;
    body.append(buf, *got);
  }
  if (head->status_code != 200) return rt::Fail(body);
  return body;
}

}  // namespace testsupport
