/*
 * Builds the text of a POST to the HTTP interface: the target from the database and query
 * parameters, and the header lines that carry the credentials and the body length. It also checks
 * that the credentials cannot break out of their header lines.
 */
#include "clickhouse-client/http/request_head.hpp"

#include <cctype>

namespace clickhouse_client::http {

std::string UrlEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      // The high and low nibbles become two hex digits, so a space (0x20) becomes "%20".
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string RequestTarget(const dsn::Options& options, const std::vector<QueryParam>& params) {
  std::string target = "/?";
  if (!options.database.empty()) target += "database=" + UrlEncode(options.database) + "&";
  for (const auto& p : params) target += UrlEncode(p.name) + "=" + UrlEncode(p.value) + "&";
  // This drops the trailing '&', or the '?' when nothing was added, so no database and no
  // parameters give "/".
  target.pop_back();
  return target;
}

std::string RequestHead(const dsn::Options& options, const std::vector<QueryParam>& params, std::size_t body_size) {
  std::string head = "POST " + RequestTarget(options, params) + " HTTP/1.1\r\n";
  head += "Host: " + options.Address() + "\r\n";
  head += "User-Agent: database-clickhouse connector\r\n";
  head += "Connection: keep-alive\r\n";
  head += "X-ClickHouse-User: " + options.user + "\r\n";
  if (!options.password.empty()) head += "X-ClickHouse-Key: " + options.password + "\r\n";
  head += "Content-Type: text/plain; charset=utf-8\r\n";
  // The empty line after Content-Length ends the head, and the body follows it directly.
  head += "Content-Length: " + std::to_string(body_size) + "\r\n\r\n";
  return head;
}

rt::Status CheckCredentialsFitHeaders(const dsn::Options& options) {
  for (const std::string* field : {&options.user, &options.password}) {
    // The count 3 includes the literal's terminating NUL, so CR, LF and NUL all match.
    if (field->find_first_of("\r\n", 0, 3) != std::string::npos) {
      return rt::Fail("clickhouse http: the user name or password contains a line break or NUL byte");
    }
  }
  return {};
}

}  // namespace clickhouse_client::http
