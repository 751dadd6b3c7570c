/*
 * Connects the system logger to the message broker. A log publisher is made on the connection
 * first, then the logger is rebuilt with its standard outputs plus a broker hook on the service's
 * routing key. If the publisher cannot be made, the function returns before the logger is touched.
 */
#include "tools/remote/logs-producer/initialize.hpp"

#include <cstdio>

#include "tools/logging/formatters/context_formatters.hpp"
#include "tools/logging/system_logger.hpp"
#include "tools/remote/logs-producer/error_texts.hpp"
#include "tools/remote/logs-producer/logs_publisher.hpp"

namespace logs_producer {

rt::Status InitializeSystemLogger(const std::string& path, const std::string& service_name, logging::Level level,
                                  std::shared_ptr<rabbitmq::Connection> conn, std::uint64_t instance_id,
                                  logging::ShippingQueueOptions queue) {
  auto publisher = NewLogsPublisher(std::move(conn));
  if (!publisher) {
    const std::string cause = publisher.error().Message();
    // The buffer is the cause's length plus the whole format including its terminator, which
    // leaves room for the cause that replaces "%s".
    std::vector<char> text(cause.size() + sizeof error_texts::kInitializeFailedFormat);
    std::snprintf(text.data(), text.size(), error_texts::kInitializeFailedFormat, cause.c_str());
    return rt::Fail(std::string(text.data()));
  }
  std::vector<logging::OutputPtr> outputs = logging::StandardOutputs(path);
  outputs.push_back(std::make_shared<logging::RabbitmqHook>(logging::StandardFormatter(), *publisher,
                                                            RoutingKey(service_name), queue));
  logging::NewSystemLogger(service_name, level, instance_id, std::move(outputs));
  return {};
}

}  // namespace logs_producer
