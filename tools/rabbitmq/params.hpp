#pragma once
// Declarations shared by publishers and consumer groups, and the logger settings of both.
#include <functional>
#include <memory>
#include <string>

#include "tools/amqp/table.hpp"
#include "tools/logging/ctx_logger.hpp"

namespace rabbitmq {

struct ExchangeParams {
  std::string Name;
  std::string Kind;
  bool Durable = false;
  bool AutoDelete = false;
  bool Internal = false;
  // rabbitmq-c always waits for the broker's answer; kept for completeness of the settings.
  bool NoWait = false;
  amqp::Table Args;
};

struct QueueParams {
  std::string Name;
  bool Durable = false;
  bool AutoDelete = false;
  bool Exclusive = false;
  bool NoWait = false;
  amqp::Table Args;
};

// What the publish formatter is given.
struct LogParams {
  std::string ExchangeName;
  std::string Key;
};

struct LoggerConfig {
  std::shared_ptr<logging::CtxLogger> Logger;
  std::function<std::string(const LogParams&)> Formatter;
};

}  // namespace rabbitmq
