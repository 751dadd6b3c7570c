#pragma once
// The connector's consumer side: a router without queue groups and a server on the shared
// broker connection. Both are constructed on demand; run never starts the server, so the
// component stays present and idle until groups are added here.
#include <memory>

#include "tools/logging/ctx_logger.hpp"
#include "tools/rabbitmq/server.hpp"

namespace api::amqp {

std::shared_ptr<rabbitmq::Router> NewRouter();

std::shared_ptr<rabbitmq::Server> NewServer(std::shared_ptr<rabbitmq::Connection> conn,
                                            std::shared_ptr<rabbitmq::Router> router,
                                            std::shared_ptr<logging::CtxLogger> logger);

}  // namespace api::amqp
