#pragma once
// rabbitmq-c results as error values. Server exceptions read like "Exception (406) Reason:
// \"PRECONDITION_FAILED - ...\"", library failures carry rabbitmq-c's own text.
#include <amqp.h>

#include <string>

#include "tools/runtime/error.hpp"

namespace amqp {

rt::Error ServerException(int code, const std::string& reason);
rt::Error LibraryError(int status);
// Empty for a normal reply.
rt::Error ReplyError(const amqp_rpc_reply_t& reply);

}  // namespace amqp
