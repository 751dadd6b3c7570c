/*
 * Loads time zones from TZif files under a fixed system directory and converts between UTC
 * instants and local wall-clock time. Find checks a zone name, reads its file once and keeps the
 * parsed TimeZone for the rest of the process in a mutex-guarded map, so the pointers it returns
 * stay valid. FromTzif turns the bytes into sorted transitions with the offset in force after each
 * one, plus an optional POSIX rule taken from the footer. OffsetAt binary-searches the transitions
 * and hands instants at or past the last one to FooterOffset, which evaluates the yearly rule with
 * ToCivil, DaysFromCivil and ChangeDay. The formatters add the offset to the instant and print the
 * resulting civil time.
 */
#include "clickhouse-client/columns/time_zone.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "clickhouse-client/columns/floor_div.hpp"

namespace clickhouse_client::columns {

namespace {

constexpr std::string_view kZoneDir = "/usr/share/zoneinfo/";
// Upper bound on the bytes read from one zone file; a longer file is read only up to this size,
// and its parse then sees truncated data.
constexpr std::size_t kMaxTzifBytes = 1 << 20;

// Accepts only letters, digits, '_', '+', '-' and single '/' separators, with no leading or
// trailing '/' and at most 128 characters. Because '.' is refused, a ".." segment can never reach
// the path built in Find; "Europe//Berlin" fails on the doubled slash.
bool IsPlainZoneName(std::string_view name) {
  if (name.empty() || name.size() > 128 || name.front() == '/' || name.back() == '/') return false;
  char prev = 0;
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '+' || c == '-' || c == '/';
    if (!ok || (c == '/' && prev == '/')) return false;
    prev = c;
  }
  return true;
}

// Sequential big-endian reader over a byte view. Int, Byte and Skip do no bounds checks, so
// callers first confirm with Has that enough bytes remain.
class BigEndian {
 public:
  explicit BigEndian(std::string_view bytes) : b_(bytes) {}
  bool Has(std::size_t n) const { return b_.size() - pos_ >= n; }
  // Accumulates width bytes, most significant first. A 4-byte value is sign-extended through
  // int32, so bytes FF FF FF FF read as -1 rather than 4294967295; an 8-byte value is
  // reinterpreted as int64 unchanged.
  std::int64_t Int(std::size_t width) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) v = (v << 8) | static_cast<std::uint8_t>(b_[pos_ + i]);
    pos_ += width;
    if (width == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    return static_cast<std::int64_t>(v);
  }
  std::uint8_t Byte() { return static_cast<std::uint8_t>(b_[pos_++]); }
  void Skip(std::size_t n) { pos_ += n; }
  std::size_t pos() const { return pos_; }
  std::string_view Rest() const { return b_.substr(pos_); }

 private:
  std::string_view b_;
  std::size_t pos_ = 0;
};

// m must be 1..12. This is the Gregorian leap rule: 2000 is a leap year, 1900 is not.
int DaysInMonth(std::int64_t y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

}  // namespace

// Counts days from 1970-01-01 in the proleptic Gregorian calendar, using years that begin on March
// 1 so that a leap day is the last day of its year; 146097 is the number of days in a 400-year
// cycle (400*365+97). Trace for 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080,
// and 4*146097+135080-719468 = 0.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  // FloorDiv keeps era correct for negative years, where plain division would round toward zero.
  const std::int64_t era = FloorDiv(y, 400);
  const std::int64_t yoe = y - era * 400;
  // Day of the March-based year; (153*mp+2)/5 is the number of days before month mp counted from
  // March, for example 306 before January (mp 10).
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil, plus the time of day. Example: -1 gives days -1 and secs 86399, which
// is 1969-12-31 23:59:59.
CivilTime ToCivil(std::int64_t local_seconds) {
  const std::int64_t days = FloorDiv(local_seconds, 86400);
  std::int64_t secs = local_seconds % 86400;  // not seconds - days * 86400: that overflows at the extremes
  // C++ remainder takes the sign of the dividend, so a negative remainder is moved into 0..86399
  // to match the floored day count.
  if (secs < 0) secs += 86400;
  const std::int64_t z = days + 719468;
  const std::int64_t era = FloorDiv(z, 146097);
  const std::int64_t doe = z - era * 146097;
  // Year within the 400-year era (0..399), found after removing the leap days that accumulate at
  // the 4-, 100- and 400-year points.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // mp counts months from March: 0..9 are March to December, 10 and 11 are January and February,
  // which is why the year gains one for them below.
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return CivilTime{yoe + era * 400 + (m <= 2), m, d, static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                   static_cast<int>(secs % 60)};
}

// Parses the POSIX TZ string of a TZif footer, such as "CET-1CEST,M3.5.0,M10.5.0/3".
struct TzFooterParser {
  std::string_view s;
  std::size_t i = 0;

  // Skips a zone abbreviation without keeping it: either everything up to a closing '>' after a
  // '<', or a run of at least three ASCII letters.
  bool Name() {
    if (i < s.size() && s[i] == '<') {
      const auto close = s.find('>', i);
      if (close == std::string_view::npos) return false;
      i = close + 1;
      return true;
    }
    const std::size_t start = i;
    while (i < s.size() && ((s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= 'a' && s[i] <= 'z'))) ++i;
    return i - start >= 3;
  }
  // Reads at most four decimal digits and fails if there are none.
  bool Number(int& out) {
    const std::size_t start = i;
    out = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 4) out = out * 10 + (s[i++] - '0');
    return i > start;
  }
  // [+-]hh[:mm[:ss]] as seconds.
  bool Time(std::int32_t& out) {
    int sign = 1;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) sign = s[i++] == '-' ? -1 : 1;
    int h = 0, m = 0, sec = 0;
    if (!Number(h)) return false;
    if (i < s.size() && s[i] == ':') {
      ++i;
      if (!Number(m)) return false;
      if (i < s.size() && s[i] == ':') {
        ++i;
        if (!Number(sec)) return false;
      }
    }
    // The sign applies to the whole value: "-1" gives -3600 and "2:30" gives 9000.
    out = sign * (h * 3600 + m * 60 + sec);
    return true;
  }
  // Reads either the Mm.w.d form (month 1..12, week 1..5 where 5 means the last, weekday 0..6
  // counted from Sunday) or a Jn / n day of the year; an optional "/time" replaces the default of
  // 7200 local seconds. The M form leaves julian at -1, and ChangeDay chooses its branch by that
  // value.
  bool Change(TimeZone::Change& c) {
    if (i >= s.size()) return false;
    if (s[i] == 'M') {
      ++i;
      if (!Number(c.month) || i >= s.size() || s[i++] != '.' || !Number(c.week) || i >= s.size() || s[i++] != '.' ||
          !Number(c.weekday))
        return false;
      if (c.month < 1 || c.month > 12 || c.week < 1 || c.week > 5 || c.weekday > 6) return false;
    } else {
      if (s[i] == 'J') {
        c.julian_skips_leap = true;
        ++i;
      }
      if (!Number(c.julian) || c.julian > 365) return false;
    }
    if (i < s.size() && s[i] == '/') {
      ++i;
      if (!Time(c.time)) return false;
    }
    return true;
  }
  // POSIX offsets count positive west of Greenwich, so they are negated. For
  // "CET-1CEST,M3.5.0,M10.5.0/3": std_offset_ is 3600, dst_offset_ defaults to 7200, the start is
  // the last Sunday of March at 02:00 and the end the last Sunday of October at 03:00. A string
  // with only a standard part returns early with has_dst_ false. Trailing text after the rules
  // makes the parse fail.
  bool Parse(TimeZone& z) {
    std::int32_t std_west = 0;
    if (!Name() || !Time(std_west)) return false;
    z.std_offset_ = -std_west;
    z.has_footer_ = true;
    if (i == s.size()) return true;
    if (!Name()) return false;
    z.dst_offset_ = z.std_offset_ + 3600;
    if (i < s.size() && s[i] != ',') {
      std::int32_t dst_west = 0;
      if (!Time(dst_west)) return false;
      z.dst_offset_ = -dst_west;
    }
    if (i >= s.size() || s[i++] != ',' || !Change(z.start_) || i >= s.size() || s[i++] != ',' || !Change(z.end_))
      return false;
    z.has_dst_ = true;
    return i == s.size();
  }
};

// Reads a 44-byte header (magic, version byte, 15 reserved bytes, six 32-bit counts), then the
// transition times, their type indices, the type records, abbreviation characters, leap-second
// records and two indicator arrays. Version 1 data uses 4-byte times. For version 2 and later, the
// first block is skipped and the second one, with 8-byte times, is used, followed by the
// newline-framed POSIX footer.
rt::Result<TimeZone> TimeZone::FromTzif(std::string name, std::string_view bytes) {
  auto bad = [&](const char* what) { return rt::Fail("time zone " + name + ": malformed TZif data (" + what + ")"); };
  BigEndian r(bytes);
  auto read_header = [&](std::int64_t counts[6], char& version) -> bool {
    if (!r.Has(44) || r.Rest().substr(0, 4) != "TZif") return false;
    r.Skip(4);
    version = static_cast<char>(r.Byte());
    r.Skip(15);
    for (int k = 0; k < 6; ++k) counts[k] = r.Int(4);
    // Capping each count at 100000 keeps the size arithmetic below far from overflow.
    for (int k = 0; k < 6; ++k)
      if (counts[k] < 0 || counts[k] > 100000) return false;
    return true;
  };
  std::int64_t c[6];
  char version = 0;
  if (!read_header(c, version)) return bad("header");
  std::size_t time_width = 4;
  if (version >= '2') {
    // Skip the 32-bit block; the 64-bit one follows with its own header.
    const std::size_t v1 = c[3] * 5 + c[4] * 6 + c[5] + c[2] * 8 + c[1] + c[0];
    if (!r.Has(v1)) return bad("truncated");
    r.Skip(v1);
    if (!read_header(c, version)) return bad("second header");
    time_width = 8;
  }
  const auto [isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt] = std::tuple{c[0], c[1], c[2], c[3], c[4], c[5]};
  const std::size_t need =
      timecnt * (time_width + 1) + typecnt * 6 + charcnt + leapcnt * (time_width + 4) + isstdcnt + isutcnt;
  // At least one type is required because type 0 supplies initial_offset_.
  if (typecnt == 0 || !r.Has(need)) return bad("truncated");

  TimeZone z;
  z.name_ = std::move(name);
  z.transitions_.resize(timecnt);
  for (auto& t : z.transitions_) t = r.Int(time_width);
  std::vector<std::uint8_t> type_of(timecnt);
  for (auto& t : type_of) t = r.Byte();
  std::vector<std::int32_t> type_offset(typecnt);
  // Each type record is a 4-byte UTC offset followed by two bytes that are not used here.
  for (auto& o : type_offset) {
    o = static_cast<std::int32_t>(r.Int(4));
    r.Skip(2);
  }
  // Skipping the unused sections leaves r at the start of the footer.
  r.Skip(charcnt + leapcnt * (time_width + 4) + isstdcnt + isutcnt);
  z.offsets_after_.resize(timecnt);
  for (std::size_t k = 0; k < type_of.size(); ++k) {
    if (type_of[k] >= typecnt) return bad("type index");
    z.offsets_after_[k] = type_offset[type_of[k]];
  }
  // OffsetAt's binary search depends on the transitions being sorted.
  if (!std::is_sorted(z.transitions_.begin(), z.transitions_.end())) return bad("order");
  z.initial_offset_ = type_offset[0];
  if (time_width == 8) {
    std::string_view rest = r.Rest();
    // The footer lies between two newlines; an empty footer, or one without a closing newline (end
    // is npos, so the length is 0), means there is no rule.
    if (rest.size() >= 2 && rest.front() == '\n') {
      const auto end = rest.find('\n', 1);
      const std::string_view footer = rest.substr(1, end == std::string_view::npos ? 0 : end - 1);
      if (!footer.empty()) {
        TzFooterParser p{footer};
        // A footer that cannot be parsed is ignored rather than failing the load, so the zone
        // falls back to the offset after its last transition.
        if (!p.Parse(z)) {
          z.has_footer_ = false;
          z.has_dst_ = false;
        }
      }
    }
  }
  return z;
}

namespace {
// Day number (days since epoch) of a yearly change in year y.
std::int64_t ChangeDay(const TimeZone::Change& c, std::int64_t y) {
  // Jn counts 1..365 and ignores February 29, so in leap years days from 60 (March 1) onward move
  // one day later; plain n is already 0-based and counts the leap day.
  if (c.julian >= 0) {
    const bool leap = DaysInMonth(y, 2) == 29;
    std::int64_t doy = c.julian_skips_leap ? c.julian - 1 + (leap && c.julian >= 60 ? 1 : 0) : c.julian;
    return DaysFromCivil(y, 1, 1) + doy;
  }
  const std::int64_t first = DaysFromCivil(y, c.month, 1);
  // Weekday with Sunday as 0: day 0, a Thursday, gives (0+11)%7 = 4. Adding 11 keeps the sum
  // positive even when % returns values down to -6 for negative day numbers.
  const int first_wd = static_cast<int>(((first % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  // Day of the w-th matching weekday. Example: a 31-day month starting on a Thursday, weekday 0,
  // week 5 gives 1+3+28 = 32, which the loop pulls back to 25.
  int day = 1 + (c.weekday - first_wd + 7) % 7 + 7 * (c.week - 1);
  while (day > DaysInMonth(y, c.month)) day -= 7;
  return first + day - 1;
}
}  // namespace

std::int32_t TimeZone::FooterOffset(std::int64_t utc, bool* handled) const {
  *handled = has_footer_;
  if (!has_footer_) return 0;
  // Yearly rules only make sense for calendar years we can compute without overflow; far
  // beyond them (DateTime64 reaches ±292 billion years) standard time is as good as any.
  constexpr std::int64_t kRuleHorizon = std::int64_t{1} << 50;
  if (!has_dst_ || utc > kRuleHorizon || utc < -kRuleHorizon) return std_offset_;
  // The rule year is the year of the instant in local standard time.
  const std::int64_t year = ToCivil(utc + std_offset_).year;
  // The start time is given in local standard time and the end time in local summer time, so each
  // is converted to UTC with the offset in force just before it.
  const std::int64_t start = ChangeDay(start_, year) * 86400 + start_.time - std_offset_;
  const std::int64_t end = ChangeDay(end_, year) * 86400 + end_.time - dst_offset_;
  // When start comes before end, DST is the interval between them. Otherwise the change happens
  // late in the year and DST is everything outside [end, start).
  const bool in_dst = start < end ? (utc >= start && utc < end) : !(utc >= end && utc < start);
  return in_dst ? dst_offset_ : std_offset_;
}

// Each transition is the first instant of a new offset, so upper_bound finds the first transition
// after utc and the one before it is in force. Instants before the first transition use type 0's
// offset. Instants at or after the last one go to the footer rule, or to the last transition's
// offset when there is no footer.
std::int32_t TimeZone::OffsetAt(std::int64_t utc) const {
  if (transitions_.empty() || utc >= transitions_.back()) {
    bool handled = false;
    const std::int32_t off = FooterOffset(utc, &handled);
    if (handled) return off;
    return transitions_.empty() ? initial_offset_ : offsets_after_.back();
  }
  const auto it = std::upper_bound(transitions_.begin(), transitions_.end(), utc);
  if (it == transitions_.begin()) return initial_offset_;
  return offsets_after_[static_cast<std::size_t>(it - transitions_.begin()) - 1];
}

std::optional<std::int32_t> TimeZone::FixedOffset() const {
  // Only a zone with no transitions and no DST rule has a single offset, and its footer's standard
  // offset takes precedence over type 0's; a footer such as "<-03>3" gives -10800.
  if (!transitions_.empty() || has_dst_) return std::nullopt;
  return has_footer_ ? std_offset_ : initial_offset_;
}

// Takes the offset in force one day earlier as the offset before any nearby transition. In a
// repeated hour the first guess is consistent, so the earlier instant is returned. Example: a
// change from -18000 to -14400 skips local 02:30. The guess local+18000 falls after the change and
// the second try local+14400 falls before it, so neither is consistent and the guess is returned,
// which reads back as 03:30 local time.
std::int64_t TimeZone::LocalToUtc(std::int64_t local) const {
  const std::int32_t before = OffsetAt(local - 86400);
  const std::int64_t guess = local - before;
  if (OffsetAt(guess) == before) return guess;
  const std::int32_t after = OffsetAt(guess);
  const std::int64_t second = local - after;
  if (OffsetAt(second) == after) return second;
  return guess;
}

const TimeZone* TimeZone::Utc() {
  // With no transitions and no footer, OffsetAt on this zone returns initial_offset_, which is 0.
  static const TimeZone* utc = [] {
    auto* z = new TimeZone();  // lives for the process, like every loaded zone
    z->name_ = "UTC";
    return z;
  }();
  return utc;
}

// "UTC" bypasses both the file system and the cache. The map owns every loaded zone and this code
// only adds entries; std::less<> allows lookups by string_view. The lock is held during the file
// read as well, so concurrent first loads run one after another. Failed loads are not cached and
// are retried on the next call.
rt::Result<const TimeZone*> TimeZone::Find(std::string_view name) {
  if (name == "UTC") return Utc();
  if (!IsPlainZoneName(name)) {
    return rt::Fail("invalid time zone name \"" + std::string(name.substr(0, 64)) + "\"");
  }
  static std::mutex mu;
  static std::map<std::string, std::unique_ptr<TimeZone>, std::less<>> zones;
  std::lock_guard lock(mu);
  if (auto it = zones.find(name); it != zones.end()) return it->second.get();

  const std::string path = std::string(kZoneDir) + std::string(name);
  std::ifstream in(path, std::ios::binary);
  if (!in) return rt::Fail("unknown time zone \"" + std::string(name) + "\"");
  std::string bytes(kMaxTzifBytes, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // gcount is the number of bytes actually read, so the buffer shrinks to the file size or stays
  // at kMaxTzifBytes.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  auto zone = FromTzif(std::string(name), bytes);
  if (!zone) return rt::Fail(zone.error());
  auto owned = std::make_unique<TimeZone>(std::move(*zone));
  const TimeZone* ptr = owned.get();
  zones.emplace(std::string(name), std::move(owned));
  return ptr;
}

namespace {
// A TimePoint without a zone is shown in UTC.
const TimeZone& ZoneOf(const TimePoint& t) { return t.zone != nullptr ? *t.zone : *TimeZone::Utc(); }

// %04lld pads the year to at least four digits, and 64 bytes are enough even for a 19-digit year.
void AppendDateTime(std::string& out, const CivilTime& c, char separator) {
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d%c%02d:%02d:%02d", static_cast<long long>(c.year),
                              c.month, c.day, separator, c.hour, c.minute, c.second);
  out.append(buf, static_cast<std::size_t>(n));
}
}  // namespace

// The offset in force, or 0 where adding it would leave the range of int64 (only instants
// hundreds of billions of years away, which a DateTime64 can still hold).
static std::int32_t SafeOffset(const TimePoint& t) {
  const std::int32_t offset = ZoneOf(t).OffsetAt(t.seconds);
  std::int64_t local = 0;
  // __builtin_add_overflow is a GCC/Clang builtin that reports whether the int64 sum overflows;
  // the sum itself is discarded.
  return __builtin_add_overflow(t.seconds, offset, &local) ? 0 : offset;
}

std::string FormatDateTime(const TimePoint& t) {
  std::string out;
  AppendDateTime(out, ToCivil(t.seconds + SafeOffset(t)), ' ');
  return out;
}

std::string FormatRfc3339(const TimePoint& t) {
  const std::int32_t offset = SafeOffset(t);
  std::string out;
  AppendDateTime(out, ToCivil(t.seconds + offset), 'T');
  if (t.nanoseconds != 0) {
    char frac[16];
    // Nine digits, then trailing zeros are removed: 120000000 becomes ".120000000" and then ".12".
    // The loop cannot reach the '.' because nanoseconds is nonzero.
    std::snprintf(frac, sizeof frac, ".%09u", t.nanoseconds);
    std::string f(frac);
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  if (offset == 0) {
    out += 'Z';
  } else {
    const std::int32_t a = offset < 0 ? -offset : offset;
    char buf[16];
    // Hours and minutes only: 19800 gives "+05:30" and -18000 gives "-05:00"; any seconds in an
    // offset are not printed.
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", offset < 0 ? '-' : '+', a / 3600, a / 60 % 60);
    out += buf;
  }
  return out;
}

}  // namespace clickhouse_client::columns
