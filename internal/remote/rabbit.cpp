#include "internal/remote/rabbit.hpp"

#include "internal/remote/error_texts.hpp"
#include "tools/amqp/connection.hpp"

namespace remote {

std::string BrokerAddress(const config::Config& cfg) {
  const std::string& host = cfg.RabbitMQ.Host;
  if (host.find(':') != std::string::npos) return "[" + host + "]:" + cfg.RabbitMQ.Port;
  return host + ":" + cfg.RabbitMQ.Port;
}

std::string BrokerUrl(const config::Config& cfg) {
  return "amqp://" + cfg.RabbitMQ.User + ":" + cfg.RabbitMQ.Password + "@" + BrokerAddress(cfg) + "/" +
         cfg.RabbitMQ.VHost;
}

rt::Result<std::shared_ptr<rabbitmq::Connection>> ProvideRabbit(const rt::Context& ctx, const config::Config& cfg,
                                                                std::shared_ptr<logging::CtxLogger> logger) {
  const amqp::DialConfig dial{.heartbeat = std::chrono::seconds(10), .setup_limit = std::chrono::seconds(30)};
  auto first = amqp::Connection::Dial(ctx, BrokerUrl(cfg), dial);
  if (!first) {
    return rt::Fail(rt::Error::Wrap(rt::Error::Wrap(first.error(), error_texts::kProvideRabbitDialFailed),
                                    error_texts::kProvideRabbitDialFailedOuter));
  }
  rabbitmq::ConnectionFactory factory =
      [url = BrokerUrl(cfg), dial](const rt::Context& dial_ctx) -> rt::Result<std::shared_ptr<amqp::Connection>> {
    auto next = amqp::Connection::Dial(dial_ctx, url, dial);
    if (!next) return rt::Fail(rt::Error::Wrap(next.error(), error_texts::kProvideRabbitDialFailed));
    return next;
  };
  rabbitmq::LoggerConfig log_cfg;
  log_cfg.Logger = std::move(logger);
  return rabbitmq::Connection::NewConnection(*first, std::move(factory), {rabbitmq::ConnectionWithLogger(log_cfg)});
}

rt::Result<std::shared_ptr<logs_producer::LogsPublisher>> ProvideLogsPublisher(
    std::shared_ptr<rabbitmq::Connection> conn) {
  auto publisher = logs_producer::NewLogsPublisher(std::move(conn));
  if (!publisher) return rt::Fail(rt::Error::Wrap(publisher.error(), error_texts::kProvideLogsPublisherFailed));
  return publisher;
}

}  // namespace remote
