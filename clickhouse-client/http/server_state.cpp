/*
 * Records what the probe answer and the settings list say about the server, all behind one mutex
 * so that links can share it. Learn parses the version, time zone and readonly level, and Format
 * derives from them how Native bodies are asked for and read. NeedsSettingsList, LearnSettings and
 * Split decide which wanted settings are sent and which are dropped. JsonAsTextRefused turns off
 * the JSON-as-text request for good.
 */
#include "clickhouse-client/http/server_state.hpp"

#include <algorithm>
#include <charconv>

#include "clickhouse-client/columns/json_text_setting.hpp"
#include "clickhouse-client/http/tsv.hpp"

namespace clickhouse_client::http {
namespace {

// Settings that every server this client supports has: sending them needs no look-up in
// system.settings first, which would cost a query per new connection.
bool EveryServerKnows(const dsn::Setting& s) {
  return s.name == "max_block_size" || s.name == "preferred_block_size_bytes";
}

}  // namespace

bool ServerState::Known() const {
  std::lock_guard lock(mu_);
  return known_;
}

rt::Status ServerState::Learn(std::string_view answer) {
  auto rows = ParseTsv(answer);
  // Expects exactly one row of two or three fields: the version, the time zone and, optionally,
  // the readonly level.
  if (rows.size() != 1 || rows[0].size() < 2 || rows[0].size() > 3) {
    return rt::Fail("unexpected answer to " + std::string(kServerQuery));
  }
  std::lock_guard lock(mu_);
  version_ = rows[0][0];
  time_zone_ = rows[0][1];
  // Reset before parsing; a level that does not parse, such as \N, leaves it at 0, which counts as
  // allowed to change settings.
  readonly_ = 0;
  if (rows[0].size() == 3) {
    const std::string& level = rows[0][2];
    std::from_chars(level.data(), level.data() + level.size(), readonly_);
  }
  const char* p = version_.data();
  const char* end = p + version_.size();
  auto major = std::from_chars(p, end, major_);
  if (major.ptr < end && *major.ptr == '.') std::from_chars(major.ptr + 1, end, minor_);
  known_ = true;
  return {};
}

BodyFormat ServerState::Format() const {
  std::lock_guard lock(mu_);
  BodyFormat format;
  // Revision bodies start at 23.3, so 23.2 gives false while 23.3 and 24.1 give true.
  format.with_revision = major_ > 23 || (major_ == 23 && minor_ >= 3);
  // A read-only profile would refuse the setting: such a login is not asked to send it.
  format.json_as_text =
      !json_as_text_refused_ && readonly_ != 1 && major_ >= 0 && minor_ >= 0 &&
      columns::ServerHasJsonAsText(static_cast<std::uint64_t>(major_), static_cast<std::uint64_t>(minor_));
  format.block_options.revision = format.with_revision ? kBodyRevision : 0;
  format.block_options.block_info = format.with_revision;
  format.block_options.server_time_zone = time_zone_;
  return format;
}

bool ServerState::MayChangeSettings() const {
  std::lock_guard lock(mu_);
  return readonly_ != 1;
}

std::string ServerState::Version() const {
  std::lock_guard lock(mu_);
  return version_;
}

bool ServerState::NeedsSettingsList(const std::vector<dsn::Setting>& wanted) const {
  // This check runs outside the lock since it reads only wanted; an empty list needs no settings
  // list.
  if (std::all_of(wanted.begin(), wanted.end(), EveryServerKnows)) return false;
  std::lock_guard lock(mu_);
  return !settings_known_;
}

void ServerState::LearnSettings(std::string_view answer) {
  auto rows = ParseTsv(answer);
  std::lock_guard lock(mu_);
  for (auto& row : rows) {
    // Only the first field of each row, the setting's name, is kept.
    if (!row.empty()) settings_.insert(std::move(row[0]));
  }
  settings_known_ = true;
}

SettingsSplit ServerState::Split(const std::vector<dsn::Setting>& wanted) const {
  SettingsSplit split;
  std::lock_guard lock(mu_);
  for (const auto& s : wanted) {
    if (EveryServerKnows(s) || settings_.contains(s.name)) {
      split.kept.push_back(s);
    } else {
      split.dropped.push_back(s.name);
    }
  }
  return split;
}

void ServerState::JsonAsTextRefused() {
  std::lock_guard lock(mu_);
  json_as_text_refused_ = true;
}

}  // namespace clickhouse_client::http
