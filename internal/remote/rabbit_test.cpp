#include "internal/remote/rabbit.hpp"

#include <gtest/gtest.h>

#include "tools/amqp/uri.hpp"

namespace remote {
namespace {

struct AddressCase {
  const char* host;
  const char* port;
  const char* vhost;
  const char* url;
  const char* dialled_vhost;
};

TEST(BrokerUrl, IsBuiltFromTheRabbitMqSettings) {
  const AddressCase cases[] = {
      {"127.0.0.1", "5672", "", "amqp://guest:tovel@127.0.0.1:5672/", "/"},
      {"::1", "5672", "", "amqp://guest:tovel@[::1]:5672/", "/"},
      {"broker.local", "5673", "prod", "amqp://guest:tovel@broker.local:5673/prod", "prod"},
  };
  for (const auto& c : cases) {
    config::Config cfg;
    config::ApplyDefaults(cfg);
    cfg.RabbitMQ.Host = c.host;
    cfg.RabbitMQ.Port = c.port;
    cfg.RabbitMQ.VHost = c.vhost;
    EXPECT_EQ(BrokerUrl(cfg), c.url);
    auto parsed = amqp::ParseUri(BrokerUrl(cfg));
    ASSERT_TRUE(parsed) << c.url;
    EXPECT_EQ(parsed->vhost, c.dialled_vhost) << c.url;
  }
}

TEST(BrokerUrl, APercentEncodedPasswordIsDialledDecoded) {
  config::Config cfg;
  config::ApplyDefaults(cfg);
  cfg.RabbitMQ.Password = "p%40ss%3Aw";
  auto parsed = amqp::ParseUri(BrokerUrl(cfg));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->password, "p@ss:w");
}

}  // namespace
}  // namespace remote
