#pragma once
// What the links of one connection learn about the server once and share: its version and
// time zone (which decide how it writes Native bodies) and the names of the settings it knows.
// Safe to use from several links at once.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "clickhouse-client/columns/block.hpp"
#include "clickhouse-client/dsn/dsn.hpp"
#include "tools/runtime/error.hpp"

namespace clickhouse_client::http {

// The statements whose TabSeparated answers ServerState learns from.
inline constexpr std::string_view kServerQuery = "SELECT version(), timezone()";
inline constexpr std::string_view kSettingsQuery = "SELECT name FROM system.settings";

// How Native bodies are asked for and read from this server.
struct BodyFormat {
  // Current servers can write the body at a client protocol revision, which keeps a column's
  // own time zone and matches the layout the native decoder knows.
  bool with_revision = false;
  // Servers that have the setting are asked to send JSON columns as text, unless this login
  // has refused it (columns/json_text_setting.hpp).
  bool json_as_text = false;
  columns::BlockOptions block_options;
};

struct SettingsSplit {
  std::vector<dsn::Setting> kept;
  std::vector<std::string> dropped;  // names the server does not know
};

class ServerState {
 public:
  // The revision current servers write bodies at when asked.
  static constexpr std::uint64_t kBodyRevision = 54460;

  bool Known() const;
  // Learns from the answer to kServerQuery.
  rt::Status Learn(std::string_view answer);
  BodyFormat Format() const;
  std::string Version() const;

  // Whether sending `wanted` needs the answer to kSettingsQuery first: every server refuses an
  // unknown setting outright, and only a few settings are known to every supported version.
  bool NeedsSettingsList(const std::vector<dsn::Setting>& wanted) const;
  void LearnSettings(std::string_view answer);
  SettingsSplit Split(const std::vector<dsn::Setting>& wanted) const;
  // The login refused the setting that asks for JSON as text; it is not sent again.
  void JsonAsTextRefused();

 private:
  mutable std::mutex mu_;
  bool known_ = false;
  std::string version_;
  int major_ = 0;
  int minor_ = 0;
  std::string time_zone_;
  bool settings_known_ = false;
  bool json_as_text_refused_ = false;
  std::unordered_set<std::string> settings_;
};

}  // namespace clickhouse_client::http
