/*
 * Creates the publisher that ships log lines to the "logstash" topic exchange, with retries, a
 * confirm window and a silent logger. Also derives each service's routing key.
 */
#include "tools/remote/logs-producer/logs_publisher.hpp"

#include "tools/remote/logs-producer/error_texts.hpp"

namespace logs_producer {

rt::Result<std::shared_ptr<LogsPublisher>> NewLogsPublisher(std::shared_ptr<rabbitmq::Connection> conn) {
  rabbitmq::ExchangeParams exchange;
  exchange.Name = error_texts::kExchange;
  exchange.Kind = error_texts::kExchangeKind;
  // An empty logger configuration: the publisher then logs nowhere.
  auto publisher = rabbitmq::Publisher::NewPublisher(
      std::move(conn), std::move(exchange),
      {rabbitmq::PublisherWithRetries(), rabbitmq::PublisherWithConfirms(kConfirmWindow),
       rabbitmq::PublisherWithLogger(rabbitmq::LoggerConfig{})});
  // The broker's error becomes the cause under the fixed publisher text.
  if (!publisher) return rt::Fail(rt::Error::Wrap(publisher.error(), error_texts::kNewLogsPublisherFailed));
  return std::make_shared<LogsPublisher>(*publisher);
}

std::string RoutingKey(const std::string& service_name) {
  char key[256];
  // A key longer than the 256-byte buffer is cut short by snprintf.
  std::snprintf(key, sizeof key, error_texts::kRoutingKeyFormat, service_name.c_str());
  return key;
}

}  // namespace logs_producer
