/*
 * Text forms of decoded values: dotted-decimal IPv4, RFC 5952 short IPv6, and DebugString, which
 * renders each Value kind recursively, quoting strings and bracketing arrays, tuples and maps.
 */
#include "clickhouse-client/columns/value.hpp"

#include <cstdio>

#include "clickhouse-client/columns/time_zone.hpp"

namespace clickhouse_client::columns {

std::string FormatIPv4(IPv4Address ip) {
  char buf[16];
  // value is in host order, so its top byte is the first octet: 0xC0A8010A prints as 192.168.1.10.
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", (ip.value >> 24) & 0xff, (ip.value >> 16) & 0xff,
                (ip.value >> 8) & 0xff, ip.value & 0xff);
  return buf;
}

std::string FormatIPv6(const IPv6Address& ip) {
  const auto& b = ip.bytes;
  bool mapped = true;
  // An IPv4-mapped address is ten zero bytes then two 0xff bytes; its last four bytes are then
  // printed as IPv4.
  for (int i = 0; i < 10; ++i) mapped = mapped && b[i] == 0;
  if (mapped && b[10] == 0xff && b[11] == 0xff) {
    return FormatIPv4(IPv4Address{static_cast<std::uint32_t>(b[12]) << 24 | static_cast<std::uint32_t>(b[13]) << 16 |
                                  static_cast<std::uint32_t>(b[14]) << 8 | b[15]});
  }
  std::uint16_t g[8];
  for (int i = 0; i < 8; ++i) g[i] = static_cast<std::uint16_t>(b[2 * i] << 8 | b[2 * i + 1]);
  // The longest run of two or more zero groups becomes "::" (the first such run on a tie).
  int best = -1, best_len = 0;
  for (int i = 0; i < 8;) {
    if (g[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && g[j] == 0) ++j;
    // A lone zero group never becomes "::" and prints as 0; for 2001:db8:0:0:1:0:0:1 both runs
    // have length 2 and the first wins, giving 2001:db8::1:0:0:1.
    if (j - i > best_len && j - i >= 2) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out;
  char buf[8];
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      out += "::";
      // Skips the rest of the run; the next group sees out ending in ':' and adds no colon, so a
      // leading run gives "::1" and a trailing one "fe80::".
      i += best_len - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    // %x prints lowercase hex without leading zeros; four hex digits and the terminator fit in
    // buf.
    std::snprintf(buf, sizeof buf, "%x", g[i]);
    out += buf;
  }
  return out;
}

std::string Value::DebugString() const {
  switch (kind_) {
    case Kind::kNull:
      return "NULL";
    case Kind::kBool:
      return AsBool() ? "true" : "false";
    case Kind::kInt:
      return std::to_string(AsInt());
    case Kind::kUInt:
      return std::to_string(AsUInt());
    case Kind::kFloat32:
      return std::to_string(AsFloat32());
    case Kind::kFloat64:
      return std::to_string(AsFloat64());
    case Kind::kBigInt:
    case Kind::kDecimal:
    case Kind::kUUID:
    case Kind::kEnum:
    case Kind::kTimeOfDay:
      return AsText();
    case Kind::kString:
      return "'" + AsText() + "'";
    case Kind::kTime:
      return FormatRfc3339(AsTime());
    case Kind::kIPv4:
      return FormatIPv4(AsIPv4());
    case Kind::kIPv6:
      return FormatIPv6(AsIPv6());
    case Kind::kArray:
    case Kind::kTuple: {
      std::string out = kind_ == Kind::kArray ? "[" : "(";
      for (std::size_t i = 0; i < AsList().size(); ++i) {
        if (i) out += ", ";
        // Elements recurse, so an Array of Strings prints as ['a', 'b'].
        out += AsList()[i].DebugString();
      }
      return out + (kind_ == Kind::kArray ? "]" : ")");
    }
    case Kind::kMap: {
      std::string out = "{";
      for (std::size_t i = 0; i < AsMap().size(); ++i) {
        if (i) out += ", ";
        out += AsMap()[i].first.DebugString() + ": " + AsMap()[i].second.DebugString();
      }
      return out + "}";
    }
  }
  // Every enumerator returns inside the switch; this covers a kind_ outside them.
  return "?";
}

}  // namespace clickhouse_client::columns
