#pragma once
// One decoded cell as a dynamic value: what generic row readers (scanning into maps and
// records, row previews) work with. Fast paths read the typed columns instead.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace clickhouse_client::columns {

class TimeZone;

// An instant with the zone it is shown in: the column's own zone, else the server's.
struct TimePoint {
  std::int64_t seconds = 0;        // Unix seconds (floor)
  std::uint32_t nanoseconds = 0;   // 0..999'999'999, added to `seconds`
  const TimeZone* zone = nullptr;  // never null in decoded values; lives for the process
  bool date_only = false;          // Date / Date32: local midnight of the day in `zone`
  friend bool operator==(const TimePoint&, const TimePoint&) = default;
};

struct IPv4Address {
  std::uint32_t value = 0;  // host order: 192.168.1.10 is 0xC0A8010A
  friend bool operator==(const IPv4Address&, const IPv4Address&) = default;
};

struct IPv6Address {
  std::array<std::uint8_t, 16> bytes{};  // network order
  friend bool operator==(const IPv6Address&, const IPv6Address&) = default;
};

// Dotted decimal.
std::string FormatIPv4(IPv4Address ip);
// RFC 5952 short form; an IPv4-mapped address (::ffff:a.b.c.d) prints as dotted decimal.
std::string FormatIPv6(const IPv6Address& ip);

class Value {
 public:
  enum class Kind : std::uint8_t {
    kNull,
    kBool,
    kInt,     // signed, up to 64 bits
    kUInt,    // unsigned, up to 64 bits
    kBigInt,  // 128/256-bit integer, as exact decimal text
    kFloat32,
    kFloat64,
    kString,     // raw bytes; FixedString values keep their N bytes, NUL padding included
    kDecimal,    // exact decimal text with the column's scale, such as "12.50"
    kUUID,       // canonical text, such as "550e8400-e29b-41d4-a716-446655440000"
    kEnum,       // the element's name
    kTime,       // Date, Date32, DateTime, DateTime64
    kTimeOfDay,  // Time, Time64: a signed span of the day as the server prints it, "-01:02:03.500"
    kIPv4,
    kIPv6,
    kArray,
    kTuple,
    kMap,
  };
  using List = std::vector<Value>;
  using Map = std::vector<std::pair<Value, Value>>;

  Value() = default;
  static Value Null() { return Value(); }
  static Value Bool(bool b) { return Value(Kind::kBool, b); }
  static Value Int(std::int64_t v) { return Value(Kind::kInt, v); }
  static Value UInt(std::uint64_t v) { return Value(Kind::kUInt, v); }
  static Value Float32(float v) { return Value(Kind::kFloat32, v); }
  static Value Float64(double v) { return Value(Kind::kFloat64, v); }
  static Value Text(Kind kind, std::string s) { return Value(kind, std::move(s)); }
  static Value String(std::string s) { return Value(Kind::kString, std::move(s)); }
  static Value Time(TimePoint t) { return Value(Kind::kTime, t); }
  static Value IPv4(IPv4Address ip) { return Value(Kind::kIPv4, ip); }
  static Value IPv6(IPv6Address ip) { return Value(Kind::kIPv6, ip); }
  static Value Array(List items) { return Value(Kind::kArray, std::move(items)); }
  static Value Tuple(List items) { return Value(Kind::kTuple, std::move(items)); }
  static Value MapOf(Map entries) { return Value(Kind::kMap, std::move(entries)); }

  Kind kind() const noexcept { return kind_; }
  bool IsNull() const noexcept { return kind_ == Kind::kNull; }
  // True for a non-null value read from a Nullable column: callers that distinguish "a
  // reference to a value" from a plain value (a NaN in a Nullable float column) use this.
  bool IsReference() const noexcept { return reference_; }
  Value& MarkReference() & noexcept {
    reference_ = true;
    return *this;
  }
  Value&& MarkReference() && noexcept {
    reference_ = true;
    return std::move(*this);
  }

  bool AsBool() const { return std::get<bool>(data_); }
  std::int64_t AsInt() const { return std::get<std::int64_t>(data_); }
  std::uint64_t AsUInt() const { return std::get<std::uint64_t>(data_); }
  float AsFloat32() const { return std::get<float>(data_); }
  double AsFloat64() const { return std::get<double>(data_); }
  // kString, kBigInt, kDecimal, kUUID, kEnum, kTimeOfDay.
  const std::string& AsText() const { return std::get<std::string>(data_); }
  const TimePoint& AsTime() const { return std::get<TimePoint>(data_); }
  IPv4Address AsIPv4() const { return std::get<IPv4Address>(data_); }
  const IPv6Address& AsIPv6() const { return std::get<IPv6Address>(data_); }
  // kArray, kTuple.
  const List& AsList() const { return std::get<List>(data_); }
  const Map& AsMap() const { return std::get<Map>(data_); }

  // A short human-readable form for logs and test failures (not a SQL or JSON encoding).
  std::string DebugString() const;

  friend bool operator==(const Value&, const Value&) = default;

 private:
  using Data = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, float, double, std::string, TimePoint,
                            IPv4Address, IPv6Address, List, Map>;
  template <class T>
  Value(Kind k, T&& v) : kind_(k), data_(std::forward<T>(v)) {}

  Kind kind_ = Kind::kNull;
  bool reference_ = false;
  Data data_;
};

}  // namespace clickhouse_client::columns
