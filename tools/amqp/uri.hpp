#pragma once
// The parts of an "amqp://user:password@host:port/vhost" address, percent escapes decoded.
// Error texts never repeat the address: it carries the password.
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/runtime/error.hpp"

namespace amqp {

struct Uri {
  std::string host;  // without brackets for IPv6
  std::uint16_t port = 5672;
  std::string user = "guest";
  std::string password = "guest";
  std::string vhost = "/";  // an empty path selects the default virtual host
};

rt::Result<Uri> ParseUri(std::string_view text);

}  // namespace amqp
