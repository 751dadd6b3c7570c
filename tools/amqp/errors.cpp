#include "tools/amqp/errors.hpp"

#include <amqp_framing.h>

#include "tools/amqp/error_texts.hpp"
#include "tools/amqp/table.hpp"

namespace amqp {

rt::Error ServerException(int code, const std::string& reason) {
  std::string quoted = "\"";
  for (char c : reason) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return rt::Error::New("Exception (" + std::to_string(code) + ") Reason: " + quoted);
}

rt::Error LibraryError(int status) { return rt::Error::New(std::string("amqp: ") + amqp_error_string2(status)); }

rt::Error ReplyError(const amqp_rpc_reply_t& reply) {
  switch (reply.reply_type) {
    case AMQP_RESPONSE_NORMAL:
      return {};
    case AMQP_RESPONSE_NONE:
      return rt::Error::New(error_texts::kNoReply);
    case AMQP_RESPONSE_LIBRARY_EXCEPTION:
      return LibraryError(reply.library_error);
    case AMQP_RESPONSE_SERVER_EXCEPTION:
      if (reply.reply.id == AMQP_CONNECTION_CLOSE_METHOD) {
        const auto* m = static_cast<const amqp_connection_close_t*>(reply.reply.decoded);
        return ServerException(m->reply_code, Text(m->reply_text));
      }
      if (reply.reply.id == AMQP_CHANNEL_CLOSE_METHOD) {
        const auto* m = static_cast<const amqp_channel_close_t*>(reply.reply.decoded);
        return ServerException(m->reply_code, Text(m->reply_text));
      }
      return rt::Error::New(error_texts::kUnexpectedReply);
  }
  return rt::Error::New(error_texts::kUnexpectedReply);
}

}  // namespace amqp
