// The connector's broker connection from its settings, against the test broker and against
// a port where nothing listens.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/remote/rabbit.hpp"
#include "tests/support/services.hpp"
#include "tests/support/silent_listener.hpp"
#include "tools/logging/testing/capturing_logger.hpp"

namespace remote {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr char kPassword[] = "Pw-7c1e9a-never-shown";

void BrokerSettings(config::Config& cfg) {
  config::ApplyDefaults(cfg);
  cfg.RabbitMQ.Host = testsupport::ServiceValue("RABBITMQ_HOST");
  cfg.RabbitMQ.Port = testsupport::ServiceValue("RABBITMQ_PORT");
  cfg.RabbitMQ.User = testsupport::ServiceValue("RABBITMQ_USER");
  cfg.RabbitMQ.Password = testsupport::ServiceValue("RABBITMQ_PASSWORD");
}

TEST(ProvideRabbit, DialsTheBrokerOfTheSettingsOnTheDefaultVirtualHost) {
  REQUIRE_SERVICES();
  config::Config cfg;
  BrokerSettings(cfg);
  cfg.RabbitMQ.VHost = "";
  auto logger = std::make_shared<logging::testing::CapturingLogger>();
  auto conn = ProvideRabbit(rt::Context::Background(), cfg, logger);
  ASSERT_TRUE(conn) << conn.error().Message();
  EXPECT_TRUE((*conn)->IsAlive());
  EXPECT_THAT((*conn)->LocalAddr(), StartsWith("127.0.0.1:"));
  auto ch = (*conn)->Channel();
  ASSERT_TRUE(ch) << ch.error().Message();
  auto publisher = ProvideLogsPublisher(*conn);
  ASSERT_TRUE(publisher) << publisher.error().Message();
  EXPECT_FALSE((*publisher)->Broken());
}

struct DialFailureCase {
  const char* name;
  bool live_broker;  // else a port where nothing listens
  const char* cause;
};

TEST(ProvideRabbit, ADialFailureIsWrappedTwiceAndNeverCarriesThePassword) {
  REQUIRE_SERVICES();
  const DialFailureCase cases[] = {
      {"closed port", false, "dial 127.0.0.1:"},
      {"refused login", true, "amqp: login failed: 127.0.0.1:"},
  };
  for (const auto& c : cases) {
    config::Config cfg;
    BrokerSettings(cfg);
    cfg.RabbitMQ.Password = kPassword;
    if (!c.live_broker) {
      std::uint16_t port = 0;
      {
        testsupport::SilentListener taken;  // a free port, given up again at once
        port = taken.Port();
      }
      cfg.RabbitMQ.Port = std::to_string(port);
    }
    auto logger = std::make_shared<logging::testing::CapturingLogger>();
    auto conn = ProvideRabbit(rt::Context::Background(), cfg, logger);
    ASSERT_FALSE(conn) << c.name;
    EXPECT_THAT(conn.error().Message(),
                StartsWith(std::string("di - provideRabbit Dial failed: di provideRabbit Dial failed: ") + c.cause))
        << c.name;
    EXPECT_THAT(conn.error().Message(), Not(HasSubstr(kPassword))) << c.name;
    EXPECT_THAT(conn.error().Detailed(), Not(HasSubstr(kPassword))) << c.name;
    EXPECT_THAT(logger->Dump(), Not(HasSubstr(kPassword))) << c.name;
  }
}

TEST(ProvideRabbit, AHandshakeThatHangsEndsWithTheContext) {
  config::Config cfg;
  config::ApplyDefaults(cfg);
  testsupport::SilentListener silent;  // accepts the TCP connection, never answers AMQP
  cfg.RabbitMQ.Host = "127.0.0.1";
  cfg.RabbitMQ.Port = std::to_string(silent.Port());
  auto [ctx, cancel] = rt::WithTimeout(rt::Context::Background(), std::chrono::milliseconds(300));
  rt::CancelGuard guard(cancel);
  auto conn = ProvideRabbit(ctx, cfg, logging::NoopLogger());
  ASSERT_FALSE(conn);
  EXPECT_TRUE(conn.error().Is(rt::DeadlineExceeded())) << conn.error().Message();
  EXPECT_THAT(conn.error().Message(), HasSubstr("context deadline exceeded"));
}

}  // namespace
}  // namespace remote
