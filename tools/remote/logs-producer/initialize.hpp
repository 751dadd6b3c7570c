#pragma once
// Broker initialisation of the system logger, once the module is registered: the log publisher
// is created on the broker connection, and the outputs become the log file, standard output and
// the broker, with the registration identifier as instance identifier.
#include <cstdint>
#include <memory>
#include <string>

#include "tools/logging/hooks/rabbitmq_hook.hpp"
#include "tools/logging/level.hpp"
#include "tools/rabbitmq/connection.hpp"

namespace logs_producer {

// A publisher that cannot be created fails with "Fail to initialize logPublisher, error: %s";
// the logger then keeps the outputs it had.
rt::Status InitializeSystemLogger(const std::string& path, const std::string& service_name, logging::Level level,
                                  std::shared_ptr<rabbitmq::Connection> conn, std::uint64_t instance_id,
                                  logging::ShippingQueueOptions queue = {});

}  // namespace logs_producer
