#include "clickhouse-client/dsn/dsn.hpp"

#include <gtest/gtest.h>

namespace clickhouse_client::dsn {
namespace {

using namespace std::chrono_literals;

struct GoodCase {
  std::string name;
  std::string dsn;
  Protocol protocol;
  bool secure;
  std::string host;
  std::uint16_t port;
  std::string user;
  std::string password;
  std::string database;
};

TEST(DsnParse, ReadsAddressCredentialsAndDatabase) {
  const GoodCase cases[] = {
      {"native", "clickhouse://u:p@db.example:9000/sales", Protocol::Native, false, "db.example", 9000, "u", "p",
       "sales"},
      {"ipv6 host", "clickhouse://u@[::1]:9000/db", Protocol::Native, false, "::1", 9000, "u", "", "db"},
      {"percent and plus decoding", "clickhouse://a+b%40c:p%3Aw+d@h:1/my%20db", Protocol::Native, false, "h", 1,
       "a b@c", "p:w d", "my db"},
      {"literal plus via %2B", "clickhouse://u:a%2Bb@h:1/", Protocol::Native, false, "h", 1, "u", "a+b", ""},
      {"default native port", "clickhouse://h", Protocol::Native, false, "h", 9000, "default", "", ""},
      {"default secure native port", "clickhouse://h?secure", Protocol::Native, true, "h", 9440, "default", "", ""},
      {"http", "http://u:p@h:8123/d", Protocol::Http, false, "h", 8123, "u", "p", "d"},
      {"https default port", "https://h/d", Protocol::Http, true, "h", 8443, "default", "", "d"},
      {"http switched to TLS", "http://h:8123/d?secure=true", Protocol::Http, true, "h", 8123, "default", "", "d"},
      {"secure off", "http://h:1/?secure=False", Protocol::Http, false, "h", 1, "default", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = Parse(c.dsn);
    ASSERT_TRUE(o) << o.error().Message();
    EXPECT_EQ(o->protocol, c.protocol);
    EXPECT_EQ(o->secure, c.secure);
    EXPECT_EQ(o->host, c.host);
    EXPECT_EQ(o->port, c.port);
    EXPECT_EQ(o->user, c.user);
    EXPECT_EQ(o->password, c.password);
    EXPECT_EQ(o->database, c.database);
  }
}

TEST(DsnParse, SeparatesClientOptionsFromServerSettings) {
  auto o = Parse(
      "clickhouse://h:1/?compress=lz4&dial_timeout=1.5s&read_timeout=250ms&skip_verify=1"
      "&max_execution_time=60&send_logs_level=none&max_block_size=100");
  ASSERT_TRUE(o) << o.error().Message();
  EXPECT_EQ(o->compression, Compression::Lz4);
  EXPECT_EQ(o->dial_timeout, 1500ms);
  EXPECT_EQ(o->read_timeout, 250ms);
  EXPECT_TRUE(o->skip_verify);
  const std::vector<Setting> want = {
      {"max_execution_time", "60"}, {"send_logs_level", "none"}, {"max_block_size", "100"}};
  EXPECT_EQ(o->settings, want);

  auto none = Parse("clickhouse://h:1/?compress=none");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->compression, Compression::None);
}

TEST(DsnParse, AcceptsEveryBooleanWord) {
  for (std::string w : {"1", "t", "T", "TRUE", "true", "True"}) {
    auto o = Parse("clickhouse://h:1/?secure=" + w);
    ASSERT_TRUE(o) << w;
    EXPECT_TRUE(o->secure) << w;
  }
  for (std::string w : {"0", "f", "F", "FALSE", "false", "False"}) {
    auto o = Parse("clickhouse://h:1/?secure=" + w);
    ASSERT_TRUE(o) << w;
    EXPECT_FALSE(o->secure) << w;
  }
  for (std::string d : {"clickhouse://h:1/?secure", "clickhouse://h:1/?secure="}) {
    auto o = Parse(d);
    ASSERT_TRUE(o) << d;
    EXPECT_TRUE(o->secure) << d;
  }
}

TEST(DsnParse, RejectsBadInputWithoutShowingThePassword) {
  const std::string secret = "Sup3rSecret";
  const std::string bad[] = {
      "mysql://u:" + secret + "@h:1/db",
      "clickhouse://u:" + secret + "@h:99999/db",
      "clickhouse://u:" + secret + "@h:1/db?secure=maybe",
      "clickhouse://u:" + secret + "%zz@h:1/db",
      "clickhouse://u:" + secret + "@h:1/db?compress=zstd",
      "clickhouse://u:" + secret + "@h:1/db?dial_timeout=soon",
      "clickhouse://u:" + secret + "@:1/db",
      "clickhouse://u:" + secret + "@h:1/a/b",
      "clickhouse://u:" + secret + " @h:1/db",
      "not a url " + secret,
  };
  for (const auto& d : bad) {
    auto o = Parse(d);
    ASSERT_FALSE(o) << d;
    EXPECT_EQ(o.error().Message().find(secret), std::string::npos) << o.error().Message();
    EXPECT_EQ(o.error().Message().rfind("clickhouse dsn: ", 0), 0u) << o.error().Message();
  }
}

TEST(DsnParse, RedactedFormOmitsThePassword) {
  auto o = Parse("clickhouse://u:topsecret@[::1]:9000/db");
  ASSERT_TRUE(o);
  EXPECT_EQ(o->Redacted(), "clickhouse://u@[::1]:9000/db");
  EXPECT_EQ(o->Address(), "[::1]:9000");
}

TEST(DsnDuration, ReadsUnitsAndPlainSeconds) {
  const std::pair<std::string, std::chrono::milliseconds> cases[] = {{"10s", 10s}, {"1m30s", 90s}, {"250ms", 250ms},
                                                                     {"3", 3s},    {"0.5", 500ms}, {"1h", 1h}};
  for (const auto& [text, want] : cases) {
    auto d = ParseDuration(text);
    ASSERT_TRUE(d) << text;
    EXPECT_EQ(*d, want) << text;
  }
  for (std::string bad : {"", "s", "-1s", "5 s", "1x", "1s2"}) EXPECT_FALSE(ParseDuration(bad)) << bad;
}

}  // namespace
}  // namespace clickhouse_client::dsn
