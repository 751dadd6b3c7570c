#pragma once
// Time zones from the system tz database (/usr/share/zoneinfo, TZif files), because the
// standard library we build with has no std::chrono::locate_zone.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clickhouse-client/columns/value.hpp"
#include "tools/runtime/error.hpp"

namespace clickhouse_client::columns {

class TimeZone {
 public:
  // The zone of that name, loaded once and kept for the life of the process (so values can
  // point at it). The name comes from the server: anything that is not a plain zone name
  // ("Europe/Berlin", "Etc/GMT+3", "UTC") is rejected before the file system is touched.
  static rt::Result<const TimeZone*> Find(std::string_view name);
  static const TimeZone* Utc();

  const std::string& name() const noexcept { return name_; }
  // Offset from UTC in seconds at the given instant.
  std::int32_t OffsetAt(std::int64_t utc_seconds) const;
  // The offset of a zone that never changes it (UTC, Etc/GMT+3), so callers converting many
  // instants can skip the lookup; nullopt for the others.
  std::optional<std::int32_t> FixedOffset() const;
  // The instant of a local wall-clock time; for a time skipped or repeated by a transition
  // the offset in force just before it is used.
  std::int64_t LocalToUtc(std::int64_t local_seconds) const;

  // Parses TZif bytes (versions 1 to 4). Exposed for tests.
  static rt::Result<TimeZone> FromTzif(std::string name, std::string_view bytes);

  // One yearly change of a POSIX TZ rule (the TZif footer, used after the last transition).
  struct Change {
    int month = 0, week = 0, weekday = 0;  // Mm.w.d
    int julian = -1;                       // Jn (1..365, no leap day) or n (0..365)
    bool julian_skips_leap = false;
    std::int32_t time = 7200;  // local seconds after midnight
  };

 private:
  TimeZone() = default;
  std::int32_t FooterOffset(std::int64_t utc_seconds, bool* handled) const;

  std::string name_;
  std::vector<std::int64_t> transitions_;    // ascending
  std::vector<std::int32_t> offsets_after_;  // offset in force from transitions_[i]
  std::int32_t initial_offset_ = 0;
  // Footer rule: std offset, and when has_dst_, the dst offset and the two yearly changes.
  bool has_footer_ = false;
  bool has_dst_ = false;
  std::int32_t std_offset_ = 0;
  std::int32_t dst_offset_ = 0;
  Change start_, end_;
  friend struct TzFooterParser;
};

// "YYYY-MM-DD hh:mm:ss" of the instant in its zone; fractions are dropped.
std::string FormatDateTime(const TimePoint& t);
// RFC 3339 ("2024-01-31T13:05:09+03:00", "Z" for a zero offset), with the fraction only when it
// is not zero (trailing zeros removed).
std::string FormatRfc3339(const TimePoint& t);

// Civil calendar helpers (proleptic Gregorian), exposed for formatting in other modules.
struct CivilTime {
  std::int64_t year;
  int month, day, hour, minute, second;
};
CivilTime ToCivil(std::int64_t local_seconds);
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day);

}  // namespace clickhouse_client::columns
