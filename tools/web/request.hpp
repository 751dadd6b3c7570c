#pragma once
// The parsed form of one incoming HTTP request, independent of the socket layer, so that
// handlers and middleware can be exercised without a server.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/http-header/headers.hpp"

namespace web {

// The header type is the one the clients use too.
using Headers = http_header::Headers;
using http_header::EqualsIgnoreCase;

struct Request {
  std::string method = {};     // "GET", "POST", ... as sent
  std::string target = {};     // the request target as sent, e.g. "/a%20b?x=1"
  std::string path = {};       // percent-decoded path, used for routing
  std::string raw_path = {};   // the path as sent, before decoding
  std::string raw_query = {};  // the query after "?", as sent (no "?")
  Headers headers = {};
  std::string body = {};
  std::string remote_addr = {};  // "ip:port" of the peer ("[v6]:port" for IPv6)
  unsigned version = 11;         // 10 for HTTP/1.0, 11 for HTTP/1.1

  // Fills target, path, raw_path and raw_query from a request target; false when the target
  // is not an origin-form path ("/...") or its escapes are malformed.
  bool SetTarget(std::string_view target);
};

}  // namespace web
