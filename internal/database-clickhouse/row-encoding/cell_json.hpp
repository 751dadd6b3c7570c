#pragma once
// How one result cell becomes a JSON value in a row object. The column's type name decides a
// few conversions (tested as substrings, in this order): Decimal values become numbers,
// FixedString values lose their NUL padding, IP addresses become their text, DateTime values
// become "YYYY-MM-DD hh:mm:ss" in their zone. Every other value keeps its natural JSON form
// (Date values as RFC 3339 text, maps as objects, non-finite floats as null).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "clickhouse-client/columns/value.hpp"

namespace database_clickhouse::row_encoding {

enum class CellRule { kDecimal, kFixedString, kIp, kDateTime, kNatural };

// The conversion rule of a column with this type name.
CellRule RuleForType(std::string_view type_name);

// Appends the converted cell; `value` must not be one that ExcludeValue rejects.
void AppendCell(std::string& out, const clickhouse_client::columns::Value& value, CellRule rule);

// A decimal's text read as a 64-bit float: 0 (and a line on standard error) for text that is
// no number, an infinity for a number beyond the float range.
double DecimalTextToDouble(std::string_view text);

// Appends "YYYY-MM-DD hh:mm:ss" for Unix seconds shifted by the zone's offset.
void AppendDateTime(std::string& out, std::int64_t local_seconds);

// The same for a run of values, such as one column: the date text of the last day is kept,
// because neighbouring values mostly share their day and the calendar sums are the dear part.
class DateTimeWriter {
 public:
  // Room that Write needs.
  static constexpr std::size_t kMaxBytes = 48;

  void Append(std::string& out, std::int64_t local_seconds);
  // Writes into a buffer with room for kMaxBytes and returns the end of what it wrote.
  char* Write(char* p, std::int64_t local_seconds);

 private:
  std::int64_t day_ = -1'000'000'000'000;  // no day yet
  std::int64_t day_start_ = 0;             // local seconds at its start, when the date fits
  char date_[11] = {};                     // "YYYY-MM-DD "
  bool date_fits_ = false;                 // the year has four digits
};

}  // namespace database_clickhouse::row_encoding
