#pragma once
// The connection form of a request, read once: every field the DSNs and the connection
// attempts need, each trimmed of surrounding white space (Unicode, as the platform trims).
#include <string>

#include "tools/plugin-protocol/field_value.hpp"

namespace database_clickhouse::plugin_service {

struct ConnectSettings {
  std::string host;
  std::string native_port;  // `native-port`, or `port` when that is empty
  std::string http_port;
  std::string login;
  std::string password;
  std::string database;
  std::string parameters;  // `dsn-parameters`, leading question marks and all

  // The first field of each name counts, as everywhere the platform reads its forms.
  static ConnectSettings FromFields(const plugin_protocol::FieldValues& connect_fields);
  bool operator==(const ConnectSettings&) const = default;
};

}  // namespace database_clickhouse::plugin_service
