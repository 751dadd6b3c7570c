#include "tools/amqp/uri.hpp"

#include <boost/url/parse.hpp>

#include <charconv>

#include "tools/amqp/error_texts.hpp"

namespace amqp {

rt::Result<Uri> ParseUri(std::string_view text) {
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return rt::Fail(error_texts::kBadUri);
  const boost::urls::url_view& u = *parsed;
  if (u.scheme() != "amqp") return rt::Fail(error_texts::kBadScheme);
  Uri out;
  out.host = u.host_address();
  if (out.host.empty()) return rt::Fail(error_texts::kBadUri);
  if (u.has_port()) {
    const std::string_view port = u.port();
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc{} || end != port.data() + port.size() || value == 0 || value > 65535) {
      return rt::Fail(error_texts::kBadUri);
    }
    out.port = static_cast<std::uint16_t>(value);
  }
  if (u.has_userinfo()) {
    out.user = u.user();
    out.password = u.password();
  }
  // The whole path after the first slash is the virtual host, "%2f" and all.
  std::string path = u.path();
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (!path.empty()) out.vhost = path;
  return out;
}

}  // namespace amqp
