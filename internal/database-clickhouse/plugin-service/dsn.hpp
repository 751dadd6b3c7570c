#pragma once
// The two DSN forms built from a request's connection settings: the native protocol
// ("clickhouse://") and the HTTP interface ("http://" or "https://").
#include <string>
#include <string_view>

#include "internal/database-clickhouse/plugin-service/connect_settings.hpp"

namespace database_clickhouse::plugin_service {

// Escapes text as a URL query component: letters, digits and "-_.~" stay, a space becomes
// "+", every other byte becomes "%XX" with upper-case hex digits.
std::string QueryEscape(std::string_view text);

// "clickhouse://user[:password]@host:port/database[?params]" with the native port.
std::string NativeDSN(const ConnectSettings& settings);

// "<scheme>://user[:password]@host:port/database[?params]" with the HTTP port; the scheme is
// https when the parameters ask for `secure`.
std::string HttpDSN(const ConnectSettings& settings);

// "http" or "https" for a parameters text such as "?secure=1" (with its leading "?").
std::string_view HttpScheme(std::string_view params);

}  // namespace database_clickhouse::plugin_service
