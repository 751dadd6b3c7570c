/*
 * Pins the label rules. It checks which method spellings map to a word, how statuses become code
 * strings, and how the request size estimate is summed. It also checks that extra label values
 * follow method, code and path.
 */
#include "tools/middleware/metrics/labels.hpp"

#include <gtest/gtest.h>

namespace middleware::metrics {
namespace {

TEST(MetricLabels, MethodsAreOneOfTenWordsOrUnknown) {
  // Only all-upper or all-lower spellings match; "Get", "oPTIONS", unknown verbs, the empty string
  // and "GETS" with its extra letter all fall to unknown.
  const std::pair<std::string, std::string> cases[] = {
      {"GET", "get"},         {"get", "get"},         {"Get", "unknown"},     {"POST", "post"},
      {"PUT", "put"},         {"HEAD", "head"},       {"PATCH", "patch"},     {"TRACE", "trace"},
      {"DELETE", "delete"},   {"NOTIFY", "notify"},   {"notify", "notify"},   {"CONNECT", "connect"},
      {"OPTIONS", "options"}, {"options", "options"}, {"oPTIONS", "unknown"}, {"PROPFIND", "unknown"},
      {"", "unknown"},        {"GETS", "unknown"},
  };
  for (const auto& [method, label] : cases) EXPECT_EQ(MethodLabel(method), label) << method;
}

TEST(MetricLabels, CodesAreTheStatusDigitsWithZeroAsTwoHundred) {
  // Both bounds, 100 and 599, are inclusive; 0 becomes 200, and anything outside the range,
  // negatives included, is unknown.
  const std::pair<int, std::string> cases[] = {
      {0, "200"},   {200, "200"},     {100, "100"},    {404, "404"},      {501, "501"},
      {599, "599"}, {600, "unknown"}, {99, "unknown"}, {-200, "unknown"}, {1000, "unknown"},
  };
  for (const auto& [status, label] : cases) EXPECT_EQ(CodeLabel(status), label) << status;
}

TEST(MetricLabels, RequestSizeCountsTheLineTheHeadersTheHostAndTheDeclaredBody) {
  web::Request r;
  r.method = "POST";                      // 4
  r.target = "/api/v1/get-rows?x=1";      // 20
  r.headers.Add("Host", "db:6051");       // the host counts once: 7
  r.headers.Add("Content-Length", "12");  // 14 + 2, and the 12 declared
  r.headers.Add("X-A", "1");              // 3 + 1
  r.headers.Add("X-A", "22");             // 3 + 2
  r.body = "ignored body";
  // 4 + 20 + 8 for the request line, 7 for the host, 16 + 12 for Content-Length and its declared
  // body, and 4 + 5 for the two X-A fields make 76; the body string itself adds nothing.
  EXPECT_EQ(ApproximateRequestSize(r), 4u + 20 + 8 + 7 + 16 + 12 + 4 + 5);

  web::Request bare;
  bare.method = "GET";
  bare.target = "/";
  // A bare request is its line alone: 3 + 1 + 8 = 12.
  EXPECT_EQ(ApproximateRequestSize(bare), 3u + 1 + 8);

  web::Request chunked = bare;
  chunked.headers.Add("Transfer-Encoding", "chunked");  // no declared length: the body counts 0
  chunked.body = "12345";
  // The Transfer-Encoding field adds 17 + 7, while the five body bytes add nothing because no
  // length is declared.
  EXPECT_EQ(ApproximateRequestSize(chunked), 3u + 1 + 8 + 17 + 7);
}

TEST(MetricLabels, ExtraLabelsFollowMethodCodeAndPath) {
  web::Request req;
  req.method = "Get";
  req.SetTarget("/api/v1/archive/7/download");
  web::Ctx c(std::move(req), rt::Context::Background());
  // The route is set by hand, so the path label is the pattern rather than the raw target.
  c.SetRoute("/api/v1/archive/:id/download", {{"id", "7"}}, nullptr);
  c.Status(404);
  {
    const RequestLabels labels(c, {});
    const std::vector<std::string_view> values(labels.Values().begin(), labels.Values().end());
    // "Get" is neither all-upper nor all-lower, so the method label is unknown.
    EXPECT_EQ(values, (std::vector<std::string_view>{"unknown", "404", "/api/v1/archive/:id/download"}));
  }
  {
    const ExtraLabels extra = {{"archive", [](const web::Ctx& ctx) { return ctx.Param("id"); }}};
    const RequestLabels labels(c, extra);
    const std::vector<std::string_view> values(labels.Values().begin(), labels.Values().end());
    // The extra value comes last, after the three fixed labels.
    EXPECT_EQ(values, (std::vector<std::string_view>{"unknown", "404", "/api/v1/archive/:id/download", "7"}));
  }
}

}  // namespace
}  // namespace middleware::metrics
