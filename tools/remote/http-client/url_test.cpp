/*
 * Table-driven tests of RouteUrl and CleanPath. Each case compares the exact output string and
 * echoes its input on failure.
 */
#include "tools/remote/http-client/url.hpp"

#include <gtest/gtest.h>

namespace remote::http_client {
namespace {

TEST(RouteUrl, ReplacesTheBasePathAndKeepsItsQuery) {
  struct Case {
    std::string base;
    std::string path;
    QueryPairs query;
    std::string want;
  };
  // The cases cover a route without a leading slash, a base path that is dropped, a base query
  // that is kept, a space and "?" escaped inside the path instead of starting a query, and pairs
  // sorted by key with repeated keys left in their given order.
  const Case cases[] = {
      {"http://127.0.0.1:6011", "/api/v1/discovery/x", {}, "http://127.0.0.1:6011/api/v1/discovery/x"},
      {"http://h:1/old/path/", "api/health-check", {}, "http://h:1/api/health-check"},
      {"http://h:1/base?tenant=a",
       "/api/module/v1/storage/abc",
       {{"zip", "true"}},
       "http://h:1/api/module/v1/storage/abc?tenant=a&zip=true"},
      {"https://h/p", "/api/module/v1/storage/a b?c", {}, "https://h/api/module/v1/storage/a%20b%3Fc"},
      {"http://h",
       "/api/v1/discovery",
       {{"type", "b"}, {"limit", "5"}, {"type", "a"}},
       "http://h/api/v1/discovery?limit=5&type=b&type=a"},
  };
  for (const Case& c : cases) {
    auto got = RouteUrl(c.base, c.path, c.query);
    ASSERT_TRUE(got) << c.base << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.base;
  }
  // With no scheme the base is not absolute, so RouteUrl must fail, and its message must begin
  // with the "parse" prefix and the quoted base.
  auto bad = RouteUrl("127.0.0.1:6011 nope", "/x");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("parse \"127.0.0.1:6011 nope\": ")) << bad.error().Message();
}

TEST(CleanPath, ResolvesSlashesAndDotElements) {
  const std::pair<std::string, std::string> cases[] = {
      {"/api/v1/discovery/file-storage", "/api/v1/discovery/file-storage"},
      {"/api/v1/discovery//x/", "/api/v1/discovery/x"},
      {"/api/v1/discovery/./x/../y", "/api/v1/discovery/y"},
      {"/api/v1/discovery/../../../..", "/"},
      {"/", "/"},
      {"", "."},
      {"a/../..", ".."},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(CleanPath(in), want) << in;
}

}  // namespace
}  // namespace remote::http_client
