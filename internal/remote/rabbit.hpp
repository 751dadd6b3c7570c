#pragma once
// The connector's broker pieces: the connection dialled from the rabbit_mq settings, the log
// publisher on it, and the consumer side's router and server (declared, not started by run).
#include <memory>
#include <string>

#include "config/config.hpp"
#include "tools/logging/ctx_logger.hpp"
#include "tools/rabbitmq/connection.hpp"
#include "tools/remote/logs-producer/logs_publisher.hpp"

namespace remote {

// host:port, with the host in brackets when it is an IPv6 address.
std::string BrokerAddress(const config::Config& cfg);
// "amqp://user:password@host:port/vhost", the values inserted as they are (a password with
// characters that mean something in URLs is configured percent-encoded). It carries the
// password: it is dialled, never logged.
std::string BrokerUrl(const config::Config& cfg);

// Dials the broker (heartbeat 10 s, set-up within 30 s) and keeps the connection alive with a
// factory that dials the same address again; the connection logs through `logger`.
rt::Result<std::shared_ptr<rabbitmq::Connection>> ProvideRabbit(const rt::Context& ctx, const config::Config& cfg,
                                                                std::shared_ptr<logging::CtxLogger> logger);

rt::Result<std::shared_ptr<logs_producer::LogsPublisher>> ProvideLogsPublisher(
    std::shared_ptr<rabbitmq::Connection> conn);

}  // namespace remote
