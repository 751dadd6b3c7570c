#include "tools/amqp/uri.hpp"

#include <gtest/gtest.h>

namespace amqp {
namespace {

struct UriCase {
  const char* text;
  Uri want;
};

TEST(AmqpUri, AddressesAreSplitIntoTheirDecodedParts) {
  const UriCase cases[] = {
      {"amqp://guest:tovel@127.0.0.1:5672/",
       {.host = "127.0.0.1", .port = 5672, .user = "guest", .password = "tovel", .vhost = "/"}},
      {"amqp://u:p@[::1]:5673/", {.host = "::1", .port = 5673, .user = "u", .password = "p", .vhost = "/"}},
      {"amqp://u:p%40ss%2F@h:1/prod", {.host = "h", .port = 1, .user = "u", .password = "p@ss/", .vhost = "prod"}},
      {"amqp://u:p@h:1/%2f", {.host = "h", .port = 1, .user = "u", .password = "p", .vhost = "/"}},
      {"amqp://u:@h:1", {.host = "h", .port = 1, .user = "u", .password = "", .vhost = "/"}},
  };
  for (const auto& c : cases) {
    auto got = ParseUri(c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.error().Message();
    EXPECT_EQ(got->host, c.want.host) << c.text;
    EXPECT_EQ(got->port, c.want.port) << c.text;
    EXPECT_EQ(got->user, c.want.user) << c.text;
    EXPECT_EQ(got->password, c.want.password) << c.text;
    EXPECT_EQ(got->vhost, c.want.vhost) << c.text;
  }
}

TEST(AmqpUri, BadAddressesFailWithoutRepeatingThePassword) {
  for (const char* text : {"http://u:hunter2@h:1/", "amqp://u:hunter2@h:99999/", "amqp://u:hunter2@:1/", "::hunter2"}) {
    auto got = ParseUri(text);
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error().Message().find("hunter2"), std::string::npos) << got.error().Message();
  }
}

}  // namespace
}  // namespace amqp
