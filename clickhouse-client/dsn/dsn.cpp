#include "clickhouse-client/dsn/dsn.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <cctype>
#include <charconv>
#include <cmath>

#include "tools/percent/percent.hpp"

namespace clickhouse_client::dsn {
namespace {

constexpr std::string_view kPrefix = "clickhouse dsn: ";

rt::Error Invalid(std::string what) { return rt::Error::New(std::string(kPrefix) + what); }

// Percent-decoding with "+" as a blank. The caller names the field; the text itself is never
// echoed, because it may be the password.
rt::Result<std::string> Decode(std::string_view encoded, std::string_view field) {
  auto decoded = percent::Decode(encoded, percent::Plus::kSpace);
  if (!decoded) return rt::Fail(Invalid("bad percent-encoding in the " + std::string(field)));
  return std::move(*decoded);
}

bool IsClientOption(std::string_view key) {
  return key == "secure" || key == "skip_verify" || key == "compress" || key == "dial_timeout" || key == "read_timeout";
}

}  // namespace

rt::Result<bool> ParseBool(std::string_view w) {
  if (w == "1" || w == "t" || w == "T" || w == "TRUE" || w == "true" || w == "True") return true;
  if (w == "0" || w == "f" || w == "F" || w == "FALSE" || w == "false" || w == "False") return false;
  return rt::Fail("not a boolean word: \"" + std::string(w) + "\"");
}

rt::Result<std::chrono::milliseconds> ParseDuration(std::string_view text) {
  auto bad = [&] { return rt::Fail("not a duration: \"" + std::string(text) + "\""); };
  if (text.empty()) return bad();
  double total_ms = 0;
  std::string_view rest = text;
  bool plain_number = true;
  while (!rest.empty()) {
    double value = 0;
    auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (ec != std::errc() || value < 0 || !std::isfinite(value)) return bad();
    rest.remove_prefix(static_cast<std::size_t>(ptr - rest.data()));
    std::size_t unit_len = 0;
    while (unit_len < rest.size() && (std::isalpha(static_cast<unsigned char>(rest[unit_len])) ||
                                      rest[unit_len] == '\xc2' || rest[unit_len] == '\xb5')) {
      ++unit_len;
    }
    const std::string_view unit = rest.substr(0, unit_len);
    rest.remove_prefix(unit_len);
    double scale;
    if (unit.empty()) {
      if (!rest.empty() || !plain_number) return bad();
      scale = 1000;  // a bare number counts seconds
    } else if (unit == "h") {
      scale = 3600e3;
    } else if (unit == "m") {
      scale = 60e3;
    } else if (unit == "s") {
      scale = 1e3;
    } else if (unit == "ms") {
      scale = 1;
    } else if (unit == "us" || unit == "\xc2\xb5s") {
      scale = 1e-3;
    } else if (unit == "ns") {
      scale = 1e-6;
    } else {
      return bad();
    }
    plain_number = false;
    total_ms += value * scale;
  }
  if (total_ms > 1e15) return bad();
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(total_ms)));
}

std::string Options::Address() const {
  const std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return h + ":" + std::to_string(port);
}

std::string Options::Redacted() const {
  std::string scheme = protocol == Protocol::Native ? "clickhouse" : (secure ? "https" : "http");
  return scheme + "://" + user + "@" + Address() + "/" + database;
}

rt::Result<Options> Parse(std::string_view text) {
  // Boost.URL's own messages never include the input, but we give our own words anyway.
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return rt::Fail(Invalid("not a valid URL"));
  const boost::urls::url_view u = *parsed;

  Options o;
  const std::string scheme(u.scheme());
  if (scheme == "clickhouse" || scheme == "tcp") {
    o.protocol = Protocol::Native;
  } else if (scheme == "http" || scheme == "https") {
    o.protocol = Protocol::Http;
    o.secure = scheme == "https";
  } else {
    return rt::Fail(Invalid("unsupported scheme \"" + scheme + "\" (want clickhouse, http or https)"));
  }
  if (!u.has_authority() || u.encoded_host().empty()) return rt::Fail(Invalid("no host"));

  if (u.has_userinfo()) {
    auto user = Decode(u.encoded_user(), "user name");
    if (!user) return rt::Fail(user.error());
    if (!user->empty()) o.user = std::move(*user);
    if (u.has_password()) {
      auto password = Decode(u.encoded_password(), "password");
      if (!password) return rt::Fail(password.error());
      o.password = std::move(*password);
    }
  }

  if (u.host_type() == boost::urls::host_type::ipv6) {
    o.host = u.host_address();  // without brackets
  } else if (u.host_type() == boost::urls::host_type::ipvfuture) {
    return rt::Fail(Invalid("unsupported host form"));
  } else {
    auto host = Decode(u.encoded_host(), "host");
    if (!host) return rt::Fail(host.error());
    o.host = std::move(*host);
  }

  std::string_view path = u.encoded_path();
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.find('/') != std::string_view::npos) return rt::Fail(Invalid("the path must be one database name"));
  auto database = Decode(path, "database name");
  if (!database) return rt::Fail(database.error());
  o.database = std::move(*database);

  bool port_given = false;
  if (u.has_port()) {
    const std::string_view p = u.port();
    unsigned value = 0;
    auto [ptr, ec] = std::from_chars(p.data(), p.data() + p.size(), value);
    if (p.empty() || ec != std::errc() || ptr != p.data() + p.size() || value == 0 || value > 65535) {
      return rt::Fail(Invalid("bad port \"" + std::string(p) + "\""));
    }
    o.port = static_cast<std::uint16_t>(value);
    port_given = true;
  }

  for (const auto& param : u.encoded_params()) {
    auto key = Decode(param.key, "option name");
    if (!key) return rt::Fail(key.error());
    std::string value;
    if (param.has_value) {
      auto v = Decode(param.value, "value of option " + *key);
      if (!v) return rt::Fail(v.error());
      value = std::move(*v);
    }
    if (key->empty()) continue;
    if (!IsClientOption(*key)) {
      o.settings.push_back({std::move(*key), std::move(value)});
      continue;
    }
    if (*key == "secure" || *key == "skip_verify") {
      bool on = true;  // the key alone switches it on
      if (!value.empty()) {
        auto b = ParseBool(value);
        if (!b) return rt::Fail(rt::Error::Wrap(b.error(), std::string(kPrefix) + "option " + *key));
        on = *b;
      }
      (*key == "secure" ? o.secure : o.skip_verify) = on;
    } else if (*key == "compress") {
      if (value == "lz4" || value == "LZ4") {
        o.compression = Compression::Lz4;
      } else if (value == "none" || value.empty()) {
        o.compression = value.empty() ? Compression::Lz4 : Compression::None;
      } else if (auto b = ParseBool(value)) {
        o.compression = *b ? Compression::Lz4 : Compression::None;
      } else {
        return rt::Fail(Invalid("option compress: want lz4 or none, got \"" + value + "\""));
      }
    } else {
      auto d = ParseDuration(value);
      if (!d) return rt::Fail(rt::Error::Wrap(d.error(), std::string(kPrefix) + "option " + *key));
      (*key == "dial_timeout" ? o.dial_timeout : o.read_timeout) = *d;
    }
  }

  if (!port_given) {
    if (o.protocol == Protocol::Native) {
      o.port = o.secure ? 9440 : 9000;
    } else {
      o.port = o.secure ? 8443 : 8123;
    }
  }
  return o;
}

}  // namespace clickhouse_client::dsn
