/*
 * Reads and writes the W3C baggage header. Parse splits the header on commas, splits each member
 * at its first ';' and then its '=', checks key, value and properties, and stores them through
 * Set, which replaces a repeated key in place. Values are percent-decoded on input and re-encoded
 * by String, while properties are kept as received. BaggageFromContext and ContextWithBaggage keep
 * one Baggage in an rt::Context, keyed by the address of kBaggageKey.
 */
#include "tools/telemetry/baggage.hpp"

#include "tools/ascii/ascii.hpp"
#include "tools/percent/percent.hpp"

namespace telemetry {
namespace {

// Only the address matters: it is the key under which the context stores the Baggage.
const int kBaggageKey = 0;
// A header longer than kMaxBytes, or with more distinct members than kMaxMembers, is rejected
// whole.
constexpr std::size_t kMaxMembers = 180;
constexpr std::size_t kMaxBytes = 8192;

bool IsTokenChar(char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!IsTokenChar(c)) return false;
  }
  return true;
}

// baggage-octet: printable ASCII except space, '"', ',', ';' and '\'.
bool IsValueOctet(char c) {
  auto u = static_cast<unsigned char>(c);
  return u == 0x21 || (u >= 0x23 && u <= 0x2B) || (u >= 0x2D && u <= 0x3A) || (u >= 0x3C && u <= 0x5B) ||
         (u >= 0x5D && u <= 0x7E);
}

// Raw octets are checked before decoding, so a literal space fails here although "%20" decodes to
// one; a bad escape such as "%zz" fails inside percent::Decode.
std::optional<std::string> DecodeValue(std::string_view v) {
  for (char c : v) {
    if (!IsValueOctet(c)) return std::nullopt;
  }
  return percent::Decode(v);
}

std::string EncodeValue(std::string_view v) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (char c : v) {
    // '%' is always escaped although it is a valid octet, so decoding the output gives the value
    // back; "DF 28" becomes "DF%2028" and "a,b" becomes "a%2Cb".
    if (IsValueOctet(c) && c != '%') {
      out.push_back(c);
    } else {
      auto u = static_cast<unsigned char>(c);
      out.push_back('%');
      out.push_back(digits[u >> 4]);
      out.push_back(digits[u & 15]);
    }
  }
  return out;
}

// Each ';'-separated property needs a token name and, if it has '=', a decodable value; "a;;b"
// fails because its empty middle name is not a token.
bool ValidProperties(std::string_view props) {
  while (!props.empty()) {
    auto semi = props.find(';');
    std::string_view p = ascii::TrimOws(props.substr(0, semi));
    props = semi == std::string_view::npos ? std::string_view{} : props.substr(semi + 1);
    auto eq = p.find('=');
    if (!IsToken(ascii::TrimOws(p.substr(0, eq)))) return false;
    if (eq != std::string_view::npos && !DecodeValue(ascii::TrimOws(p.substr(eq + 1)))) return false;
  }
  return true;
}

}  // namespace

std::optional<Baggage> Baggage::Parse(std::string_view header) {
  Baggage b;
  if (header.size() > kMaxBytes) return std::nullopt;
  // A blank header yields an empty Baggage, but an empty member between commas has no '=' and
  // rejects the whole header.
  if (ascii::TrimOws(header).empty()) return b;
  while (true) {
    auto comma = header.find(',');
    std::string_view member = ascii::TrimOws(header.substr(0, comma));
    std::string_view props;
    if (auto semi = member.find(';'); semi != std::string_view::npos) {
      props = ascii::TrimOws(member.substr(semi + 1));
      member = ascii::TrimOws(member.substr(0, semi));
    }
    auto eq = member.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    std::string_view key = ascii::TrimOws(member.substr(0, eq));
    auto value = DecodeValue(ascii::TrimOws(member.substr(eq + 1)));
    if (!IsToken(key) || !value || !ValidProperties(props)) return std::nullopt;
    b.Set(std::string(key), std::move(*value), std::string(props));
    // Counted after Set, so repeated keys do not add to the limit.
    if (b.members_.size() > kMaxMembers) return std::nullopt;
    if (comma == std::string_view::npos) break;
    header = header.substr(comma + 1);
  }
  return b;
}

std::optional<std::string> Baggage::Get(std::string_view key) const {
  for (const auto& m : members_) {
    if (m.key == key) return m.value;
  }
  return std::nullopt;
}

void Baggage::Set(std::string key, std::string value, std::string properties) {
  for (auto& m : members_) {
    if (m.key == key) {
      m.value = std::move(value);
      m.properties = std::move(properties);
      return;
    }
  }
  members_.push_back({std::move(key), std::move(value), std::move(properties)});
}

std::string Baggage::String() const {
  std::string out;
  for (const auto& m : members_) {
    if (!out.empty()) out += ',';
    out += m.key;
    out += '=';
    out += EncodeValue(m.value);
    if (!m.properties.empty()) {
      out += ';';
      out += m.properties;
    }
  }
  return out;
}

Baggage BaggageFromContext(const rt::Context& ctx) {
  auto* b = ctx.ValueAs<Baggage>(&kBaggageKey);
  return b ? *b : Baggage{};
}

rt::Context ContextWithBaggage(const rt::Context& ctx, Baggage baggage) {
  return rt::WithValue(ctx, &kBaggageKey, std::move(baggage));
}

}  // namespace telemetry
