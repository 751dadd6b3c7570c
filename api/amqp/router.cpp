/*
 * Builds the message-consuming side. NewRouter makes a fresh rabbitmq Router, and NewServer builds
 * a Server on the given connection and router, with the logger as its only option.
 */
#include "api/amqp/router.hpp"

namespace api::amqp {

std::shared_ptr<rabbitmq::Router> NewRouter() { return std::make_shared<rabbitmq::Router>(); }

std::shared_ptr<rabbitmq::Server> NewServer(std::shared_ptr<rabbitmq::Connection> conn,
                                            std::shared_ptr<rabbitmq::Router> router,
                                            std::shared_ptr<logging::CtxLogger> logger) {
  return std::make_shared<rabbitmq::Server>(
      std::move(conn), std::move(router),
      std::vector<rabbitmq::ServerOption>{rabbitmq::ServerWithLogger(std::move(logger))});
}

}  // namespace api::amqp
