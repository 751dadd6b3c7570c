/*
 * Turns decoded ClickHouse values into JSON cell text. RuleForType picks a rule from the column's
 * type name, and AppendCell applies it: decimal text becomes a JSON number, fixed strings lose
 * trailing zero bytes, and DateTime values get their own format. Any other value, or any value
 * whose kind does not fit its rule, goes to AppendNatural, which maps each kind to a JSON form and
 * recurses through arrays, tuples and maps. DateTimeWriter writes local seconds as date and time
 * text and caches the date of the last day it saw, so values on the same day only need the time of
 * day worked out.
 */
#include "internal/database-clickhouse/row-encoding/cell_json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "clickhouse-client/columns/time_zone.hpp"
#include "tools/json/writer.hpp"
#include "tools/logging/stderr_line.hpp"

namespace database_clickhouse::row_encoding {
namespace {

using clickhouse_client::columns::Value;
using Kind = Value::Kind;

void LogDecimalReadError(std::string_view text, std::string_view reason) {
  // Written straight to standard error, as the platform's other connectors do for this case.
  std::string line = logging::LocalStamp();
  // The message has a fixed form: the input in quotes, then the reason.
  line.append("strconv.ParseFloat: parsing \"").append(text).append("\": ").append(reason).push_back('\n');
  logging::WriteStderrLine(line);
}

// Map keys are written as strings; numbers and other scalars by their text.
std::string KeyText(const Value& key) {
  switch (key.kind()) {
    case Kind::kInt:
      return std::to_string(key.AsInt());
    case Kind::kUInt:
      return std::to_string(key.AsUInt());
    case Kind::kString:
    case Kind::kBigInt:
    case Kind::kDecimal:
    case Kind::kUUID:
    case Kind::kEnum:
    case Kind::kTimeOfDay:
      return key.AsText();
    case Kind::kIPv4:
      return clickhouse_client::columns::FormatIPv4(key.AsIPv4());
    case Kind::kIPv6:
      return clickhouse_client::columns::FormatIPv6(key.AsIPv6());
    case Kind::kTime:
      return clickhouse_client::columns::FormatRfc3339(key.AsTime());
    case Kind::kBool:
      return key.AsBool() ? "true" : "false";
    // Key kinds not listed above fall back to DebugString.
    default:
      return key.DebugString();
  }
}

void AppendNatural(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::kNull:
      out += "null";
      return;
    case Kind::kBool:
      out += v.AsBool() ? "true" : "false";
      return;
    case Kind::kInt:
      json::AppendInt(out, v.AsInt());
      return;
    case Kind::kUInt:
      json::AppendUint(out, v.AsUInt());
      return;
    case Kind::kBigInt:
      out += v.AsText();  // exact decimal digits: a JSON number
      return;
    case Kind::kFloat32:
      json::AppendFloat(out, v.AsFloat32());
      return;
    case Kind::kFloat64:
      json::AppendDouble(out, v.AsFloat64());
      return;
    case Kind::kString:
    case Kind::kDecimal:
    case Kind::kUUID:
    case Kind::kEnum:
    case Kind::kTimeOfDay:
      // These kinds become quoted strings. Under the natural rule, decimal text keeps its digits
      // exactly.
      json::AppendString(out, v.AsText());
      return;
    case Kind::kTime:
      json::AppendString(out, clickhouse_client::columns::FormatRfc3339(v.AsTime()));
      return;
    case Kind::kIPv4:
      json::AppendString(out, clickhouse_client::columns::FormatIPv4(v.AsIPv4()));
      return;
    case Kind::kIPv6:
      json::AppendString(out, clickhouse_client::columns::FormatIPv6(v.AsIPv6()));
      return;
    case Kind::kArray:
    case Kind::kTuple: {
      out += '[';
      bool first = true;
      for (const Value& item : v.AsList()) {
        if (!first) out += ',';
        first = false;
        AppendNatural(out, item);
      }
      out += ']';
      return;
    }
    case Kind::kMap: {
      // An object with its keys in byte order; a repeated key keeps its last value.
      std::vector<std::pair<std::string, const Value*>> entries;
      for (const auto& [key, value] : v.AsMap()) entries.emplace_back(KeyText(key), &value);
      // stable_sort keeps entries with equal keys in map order. For example, keys b, a, b with
      // values 1, 2, 3 sort to a:2, b:1, b:3, which is written as {"a":2,"b":3}.
      std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      out += '{';
      bool first = true;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        // Skips an entry when the next one has the same key, so only the last entry of each run of
        // equal keys is written.
        if (i + 1 < entries.size() && entries[i + 1].first == entries[i].first) continue;
        if (!first) out += ',';
        first = false;
        json::AppendString(out, entries[i].first);
        out += ':';
        AppendNatural(out, *entries[i].second);
      }
      out += '}';
      return;
    }
  }
  // Reached only for a kind that no case above returns for; such a value is written as null.
  out += "null";
}

// The kinds that carry their value as text, which the decimal rule can parse into a number.
bool IsText(const Value& v) {
  switch (v.kind()) {
    case Kind::kString:
    case Kind::kBigInt:
    case Kind::kDecimal:
    case Kind::kUUID:
    case Kind::kEnum:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The tests are substring checks made in this order, and the first match wins. For example,
// Tuple(Decimal(9,2), DateTime) gets kDecimal. Array(DateTime) gets kDateTime, but its values are
// arrays rather than kTime, so AppendCell falls back to the natural form.
CellRule RuleForType(std::string_view type_name) {
  if (type_name.find("Decimal") != std::string_view::npos) return CellRule::kDecimal;
  if (type_name.find("FixedString") != std::string_view::npos) return CellRule::kFixedString;
  if (type_name.find("IPv") != std::string_view::npos) return CellRule::kIp;
  if (type_name.find("DateTime") != std::string_view::npos) return CellRule::kDateTime;
  return CellRule::kNatural;
}

double DecimalTextToDouble(std::string_view text) {
  double out = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  // A leading "+" is accepted as the platform's other connectors accept it.
  if (begin != end && *begin == '+') ++begin;
  const auto [ptr, ec] = std::from_chars(begin, end, out, std::chars_format::general);
  // A result out of range with all of the text consumed is logged and returned as an infinity
  // signed by the text's first character: "-1e400" gives -inf.
  if (ec == std::errc::result_out_of_range && ptr == end) {
    LogDecimalReadError(text, "value out of range");
    const bool negative = !text.empty() && text.front() == '-';
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  // Any other failure, trailing text, or empty text (including a lone "+") is logged and gives 0.
  if (ec != std::errc() || ptr != end || begin == end) {
    LogDecimalReadError(text, "invalid syntax");
    return 0;
  }
  return out;
}

// Each call uses a fresh writer, so no date is cached between calls; a DateTimeWriter kept across
// a column's values reuses its date.
void AppendDateTime(std::string& out, std::int64_t local_seconds) { DateTimeWriter().Append(out, local_seconds); }

void DateTimeWriter::Append(std::string& out, std::int64_t local_seconds) {
  char buf[kMaxBytes];
  out.append(buf, static_cast<std::size_t>(Write(buf, local_seconds) - buf));
}

char* DateTimeWriter::Write(char* p, std::int64_t local_seconds) {
  // Values of one column mostly fall on the day of the one before: then only the time of day
  // is worked out.
  std::uint64_t secs = static_cast<std::uint64_t>(local_seconds) - static_cast<std::uint64_t>(day_start_);
  if (secs >= 86400 || !date_fits_) {
    std::int64_t day = local_seconds / 86400;
    // Turns C++ truncation into floor division: -1 second gives day -1, not 0.
    if (local_seconds % 86400 < 0) --day;
    if (day != day_) {
      day_ = day;
      const auto c = clickhouse_client::columns::ToCivil(day * 86400);
      // Only years 0 to 9999 use the cached date. A day outside that range keeps date_fits_ false,
      // so each of its values takes the snprintf form.
      date_fits_ = c.year >= 0 && c.year <= 9999;
      day_start_ = date_fits_ ? day * 86400 : 0;
      if (date_fits_) {
        const int year = static_cast<int>(c.year);
        std::memcpy(date_, json::kDigitPairs + 2 * (year / 100), 2);
        std::memcpy(date_ + 2, json::kDigitPairs + 2 * (year % 100), 2);
        date_[4] = '-';
        std::memcpy(date_ + 5, json::kDigitPairs + 2 * c.month, 2);
        date_[7] = '-';
        std::memcpy(date_ + 8, json::kDigitPairs + 2 * c.day, 2);
        date_[10] = ' ';
      }
    }
    if (!date_fits_) {  // far outside what the server stores; the general form
      const auto c = clickhouse_client::columns::ToCivil(local_seconds);
      char buf[kMaxBytes];
      const int n = std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d %02d:%02d:%02d", static_cast<long long>(c.year),
                                  c.month, c.day, c.hour, c.minute, c.second);
      // snprintf returns the length it wanted. That length is capped at the buffer size minus the
      // terminator, so truncated text is copied without the zero byte.
      const auto length = std::min(static_cast<std::size_t>(n), sizeof buf - 1);
      std::memcpy(p, buf, length);
      return p + length;
    }
    // Recomputed against the new day start, so secs now lies within 0 to 86399.
    secs = static_cast<std::uint64_t>(local_seconds - day_start_);
  }
  const auto s = static_cast<unsigned>(secs);
  const unsigned hours = s / 3600;
  // Gets the minutes within the hour without a second modulo. For example, s=3725 gives hours 1,
  // minutes 62-60=2 and seconds 5.
  const unsigned minutes = s / 60 - hours * 60;
  const unsigned seconds = s % 60;
  char time[8];
  std::memcpy(time, json::kDigitPairs + 2 * hours, 2);
  time[2] = ':';
  std::memcpy(time + 3, json::kDigitPairs + 2 * minutes, 2);
  time[5] = ':';
  std::memcpy(time + 6, json::kDigitPairs + 2 * seconds, 2);
  // The cached date, which ends with its separating space, is written before the time.
  std::memcpy(p, date_, sizeof date_);
  std::memcpy(p + sizeof date_, time, sizeof time);
  return p + sizeof date_ + sizeof time;
}

void AppendCell(std::string& out, const Value& value, CellRule rule) {
  // Null is checked before the rule, so a null value gives null under any rule.
  if (value.IsNull()) {
    out += "null";
    return;
  }
  switch (rule) {
    case CellRule::kDecimal:
      if (IsText(value)) {
        // Decimal text goes through a double, so digits beyond double precision are rounded; text
        // that cannot be parsed is logged and written as 0.
        json::AppendDouble(out, DecimalTextToDouble(value.AsText()));
        return;
      }
      break;
    case CellRule::kFixedString:
      if (value.kind() == Kind::kString) {
        std::string_view text = value.AsText();
        while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
        json::AppendString(out, text);
        return;
      }
      break;
    case CellRule::kDateTime:
      if (value.kind() == Kind::kTime) {
        // Here DateTime uses FormatDateTime rather than the RFC 3339 text that AppendNatural would
        // write.
        json::AppendString(out, clickhouse_client::columns::FormatDateTime(value.AsTime()));
        return;
      }
      break;
    case CellRule::kIp:  // the natural form of an address is already its text
    case CellRule::kNatural:
      break;
  }
  AppendNatural(out, value);
}

}  // namespace database_clickhouse::row_encoding
