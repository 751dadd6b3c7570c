/*
 * Fills ConnectSettings by matching each incoming field against a fixed table of eight names, each
 * pointing at the member it fills. Each slot takes only the first field with its name. `port`
 * fills a local string, which replaces an empty `native-port` once all fields are read.
 */
#include "internal/database-clickhouse/plugin-service/connect_settings.hpp"

#include <array>
#include <string_view>

#include "tools/white-space/white_space.hpp"

namespace database_clickhouse::plugin_service {

ConnectSettings ConnectSettings::FromFields(const plugin_protocol::FieldValues& connect_fields) {
  ConnectSettings settings;
  std::string port;  // only the fallback for `native-port`
  // Pairs a field name with the string it fills. `seen` makes later fields of the same name be
  // ignored.
  struct Slot {
    std::string_view name;
    std::string* value;
    bool seen = false;
  };
  std::array<Slot, 8> slots = {{{"host", &settings.host},
                                {"native-port", &settings.native_port},
                                {"port", &port},
                                {"http-port", &settings.http_port},
                                {"login", &settings.login},
                                {"password", &settings.password},
                                {"database", &settings.database},
                                {"dsn-parameters", &settings.parameters}}};
  // With no fields, every member stays empty.
  if (connect_fields) {
    for (const plugin_protocol::FieldValue& field : *connect_fields) {
      for (Slot& slot : slots) {
        if (slot.seen || field.name != slot.name) continue;
        *slot.value = white_space::Trim(field.value);
        slot.seen = true;
        // A field fills at most one slot.
        break;
      }
    }
  }
  // Done after the loop, so the order of `port` and `native-port` fields does not matter. A
  // `native-port` that trims to empty also falls back: "  " with port "9000" gives "9000".
  if (settings.native_port.empty()) settings.native_port = std::move(port);
  return settings;
}

}  // namespace database_clickhouse::plugin_service
