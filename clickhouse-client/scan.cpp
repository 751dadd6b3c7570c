/*
 * Turns dynamic column values into plain C++ types. Each ConvertValue overload switches on the
 * value's kind and accepts only conversions that lose nothing or that parse numeric text. Any
 * other kind falls through to one failure that names both the value and the target. ScanInt64
 * advances a Result and converts its first column; ScanMap copies the current row by column name.
 */
#include "clickhouse-client/scan.hpp"

#include <charconv>
#include <limits>

namespace clickhouse_client {
namespace {

using Kind = columns::Value::Kind;

rt::Error Unconvertible(const columns::Value& v, const char* target) {
  return rt::Error::New("cannot convert " + v.DebugString() + " into " + target);
}

bool IsText(Kind k) {
  return k == Kind::kString || k == Kind::kDecimal || k == Kind::kUUID || k == Kind::kEnum || k == Kind::kBigInt ||
         k == Kind::kTimeOfDay;
}

}  // namespace

rt::Status ConvertValue(const columns::Value& v, std::int64_t& out) {
  switch (v.kind()) {
    case Kind::kInt:
      out = v.AsInt();
      return {};
    case Kind::kUInt:
      // A value above INT64_MAX, such as 2^63, fails here rather than wrapping to a negative
      // number.
      if (v.AsUInt() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) break;
      out = static_cast<std::int64_t>(v.AsUInt());
      return {};
    case Kind::kBool:
      out = v.AsBool() ? 1 : 0;
      return {};
    case Kind::kString:
    case Kind::kBigInt:
    case Kind::kDecimal: {
      const std::string& t = v.AsText();
      // The whole text must parse: "42.00" or "12abc" stop early and fail, and out-of-range digits
      // give result_out_of_range.
      auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
      if (ec == std::errc() && ptr == t.data() + t.size()) return {};
      break;
    }
    default:
      break;
  }
  return rt::Fail(Unconvertible(v, "int64"));
}

rt::Status ConvertValue(const columns::Value& v, std::uint64_t& out) {
  switch (v.kind()) {
    case Kind::kUInt:
      out = v.AsUInt();
      return {};
    case Kind::kInt:
      // Negative signed values fail; zero and positive ones convert unchanged.
      if (v.AsInt() < 0) break;
      out = static_cast<std::uint64_t>(v.AsInt());
      return {};
    case Kind::kBool:
      out = v.AsBool() ? 1 : 0;
      return {};
    default:
      break;
  }
  return rt::Fail(Unconvertible(v, "uint64"));
}

rt::Status ConvertValue(const columns::Value& v, double& out) {
  switch (v.kind()) {
    case Kind::kFloat64:
      out = v.AsFloat64();
      return {};
    case Kind::kFloat32:
      out = v.AsFloat32();
      return {};
    case Kind::kInt:
      out = static_cast<double>(v.AsInt());
      return {};
    case Kind::kUInt:
      // Integers above 2^53 may be rounded to the nearest representable double.
      out = static_cast<double>(v.AsUInt());
      return {};
    case Kind::kDecimal: {
      const std::string& t = v.AsText();
      // Decimal text parses with from_chars' general format, so "1.5" and "2e3" succeed but
      // trailing characters fail.
      auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
      if (ec == std::errc() && ptr == t.data() + t.size()) return {};
      break;
    }
    default:
      break;
  }
  return rt::Fail(Unconvertible(v, "double"));
}

rt::Status ConvertValue(const columns::Value& v, bool& out) {
  switch (v.kind()) {
    case Kind::kBool:
      out = v.AsBool();
      return {};
    case Kind::kInt:
      // Any nonzero integer is true; for example, -3 yields true.
      out = v.AsInt() != 0;
      return {};
    case Kind::kUInt:
      out = v.AsUInt() != 0;
      return {};
    default:
      break;
  }
  return rt::Fail(Unconvertible(v, "bool"));
}

rt::Status ConvertValue(const columns::Value& v, std::string& out) {
  // Every text-backed kind, including UUID, enum and big integers, is returned as its text form.
  if (IsText(v.kind())) {
    out = v.AsText();
    return {};
  }
  return rt::Fail(Unconvertible(v, "string"));
}

rt::Result<std::int64_t> ScanInt64(Result& result) {
  if (!result.Next()) {
    // An ended read with an error passes that error on; only a clean end reports that there were
    // no rows.
    if (result.Err()) return rt::Fail(result.Err());
    return rt::Fail("no rows in result set");
  }
  // This is checked after Next, so the row is consumed even when this fails.
  if (result.Columns().empty()) return rt::Fail("no columns in result set");
  std::int64_t out = 0;
  if (auto st = ConvertValue(result.ValueAt(0), out); !st) return rt::Fail(st.error());
  return out;
}

// Needs a current row, since ValueAt reads the block that Next or NextBlock moved to.
std::map<std::string, columns::Value> ScanMap(const Result& result) {
  std::map<std::string, columns::Value> row;
  const auto& cols = result.Columns();
  // insert_or_assign makes a later column with a repeated name overwrite the earlier one.
  for (std::size_t i = 0; i < cols.size(); ++i) row.insert_or_assign(cols[i].name, result.ValueAt(i));
  return row;
}

}  // namespace clickhouse_client
