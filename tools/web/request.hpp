#pragma once
// The parsed form of one incoming HTTP request, independent of the socket layer, so that
// handlers and middleware can be exercised without a server.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace web {

// Header fields in arrival order; names compare case-insensitively (RFC 9110 5.1).
class Headers {
 public:
  using Field = std::pair<std::string, std::string>;

  // The first value of `name`, or empty when absent.
  std::string_view Get(std::string_view name) const;
  std::optional<std::string_view> Find(std::string_view name) const;
  std::vector<std::string_view> Values(std::string_view name) const;
  bool Has(std::string_view name) const { return Find(name).has_value(); }

  void Add(std::string name, std::string value);
  // Replaces every field of that name with one field.
  void Set(std::string name, std::string value);
  void Del(std::string_view name);

  const std::vector<Field>& Fields() const { return fields_; }
  bool Empty() const { return fields_.empty(); }

 private:
  std::vector<Field> fields_;
};

bool EqualsIgnoreCase(std::string_view a, std::string_view b);

struct Request {
  std::string method = {};     // "GET", "POST", ... as sent
  std::string target = {};     // the request target as sent, e.g. "/a%20b?x=1"
  std::string path = {};       // percent-decoded path, used for routing
  std::string raw_path = {};   // the path as sent, before decoding
  std::string raw_query = {};  // the query after "?", as sent (no "?")
  Headers headers = {};
  std::string body = {};
  std::string remote_addr = {};  // "ip:port" of the peer ("[v6]:port" for IPv6)
  unsigned version = 11;    // 10 for HTTP/1.0, 11 for HTTP/1.1

  // Fills target, path, raw_path and raw_query from a request target; false when the target
  // is not an origin-form path ("/...") or its escapes are malformed.
  bool SetTarget(std::string_view target);
};

}  // namespace web
