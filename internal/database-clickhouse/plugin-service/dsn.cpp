#include "internal/database-clickhouse/plugin-service/dsn.hpp"

#include <optional>

#include "tools/percent/percent.hpp"

namespace database_clickhouse::plugin_service {
namespace {

// The RFC 3986 unreserved set: QueryEscape copies these bytes as they are.
bool IsUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

// "login[:password]" with both escaped; no colon for an empty password.
std::string UserPart(const ConnectSettings& settings) {
  std::string user = QueryEscape(settings.login);
  const std::string password = QueryEscape(settings.password);
  // The escaped password is empty only when the raw one is, since escaping never removes bytes.
  if (!password.empty()) {
    user += ':';
    user += password;
  }
  return user;
}

// "" or "?" followed by the parameters without their leading question marks.
std::string Parameters(const ConnectSettings& settings) {
  std::string_view text = settings.parameters;
  if (text.empty()) return {};
  while (!text.empty() && text.front() == '?') text.remove_prefix(1);
  // Appended rather than "?" + text: g++ 12 warns falsely (-Wrestrict) on the latter.
  std::string out = "?";
  out += text;
  return out;
}

std::string Address(const std::string& host, const std::string& port) {
  // A host containing a colon is taken as an IPv6 literal and bracketed: "::1" with port "9000"
  // gives "[::1]:9000".
  if (host.find(':') != std::string::npos) return "[" + host + "]:" + port;
  return host + ":" + port;
}

std::string Assemble(std::string_view scheme, const ConnectSettings& settings, const std::string& port,
                     const std::string& params) {
  std::string dsn;
  dsn += scheme;
  dsn += "://";
  dsn += UserPart(settings);
  dsn += '@';
  dsn += Address(settings.host, port);
  dsn += '/';
  dsn += QueryEscape(settings.database);
  dsn += params;
  return dsn;
}

// Reads a boolean the way the platform's other connectors do.
std::optional<bool> ParseBool(std::string_view text) {
  // Only exact, case-sensitive spellings match; "yes" or "TRUE " give nullopt.
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == t) return true;
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == f) return false;
  }
  return std::nullopt;
}

// The first value of `key` in a query text; pairs that do not decode are skipped.
std::optional<std::string> FirstQueryValue(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    // Pairs are split on "&" only. An empty pair, or one containing ";", is skipped whole.
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    const std::size_t eq = pair.find('=');
    const auto name = percent::Decode(pair.substr(0, eq), percent::Plus::kSpace);
    // A pair without "=" has an empty value, so a bare "secure" yields "". In both name and value,
    // "+" decodes to a space.
    const auto value =
        percent::Decode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1), percent::Plus::kSpace);
    if (!name || !value) continue;
    // The first matching pair wins: "secure=0&secure=1" gives "0".
    if (*name == key) return *value;
  }
  return std::nullopt;
}

}  // namespace

// Works byte by byte: a space becomes "+" and every other reserved byte becomes "%XX" in uppercase
// hex, so "p@ss w" becomes "p%40ss+w". Each byte of a multi-byte UTF-8 character is escaped on its
// own.
std::string QueryEscape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c)) {
      out.push_back(ch);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      // The high nibble is written first, then the low one.
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::string NativeDSN(const ConnectSettings& settings) {
  // The Native DSN always uses the "clickhouse" scheme, whatever `secure` says.
  return Assemble("clickhouse", settings, settings.native_port, Parameters(settings));
}

std::string HttpDSN(const ConnectSettings& settings) {
  const std::string params = Parameters(settings);
  // The same normalized parameters both pick the scheme and end the DSN.
  return Assemble(HttpScheme(params), settings, settings.http_port, params);
}

std::string_view HttpScheme(std::string_view params) {
  // A text that cannot be a URL (control characters) selects plain HTTP.
  for (const char ch : params) {
    const auto c = static_cast<unsigned char>(ch);
    // This checks the whole text, not just the query part.
    if (c < 0x20 || c == 0x7f) return "http";
  }
  const std::size_t question = params.find('?');
  // Parameters from Parameters start with "?" or are empty. Empty gives plain HTTP.
  if (question == std::string_view::npos) return "http";
  std::string_view query = params.substr(question + 1);
  // The query ends at the first "#".
  query = query.substr(0, query.find('#'));
  const auto secure = FirstQueryValue(query, "secure");
  if (!secure) return "http";
  // "secure" with no value, or "secure=", selects HTTPS. A value ParseBool cannot read, such as
  // "yes", selects HTTP.
  if (secure->empty()) return "https";
  return ParseBool(*secure).value_or(false) ? "https" : "http";
}

}  // namespace database_clickhouse::plugin_service
