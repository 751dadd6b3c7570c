/*
 * Converts between W3C trace-context headers and the span context and baggage held in an
 * rt::Context. Extract parses traceparent, reads tracestate only when traceparent was valid, then
 * parses baggage, layering each valid result onto the given context. Inject reads them back
 * through SpanContextFromContext and BaggageFromContext and writes only what is present. Breaking
 * any rule drops that one header, never the request.
 */
#include "tools/telemetry/propagation.hpp"

#include <set>

#include "tools/ascii/ascii.hpp"
#include "tools/telemetry/baggage.hpp"

namespace telemetry {
namespace {

// Returns -1 for anything but 0-9 and a-f, so upper-case hex fails every parse that uses it.
int LowerHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Needs exactly 2N characters and fails on an all-zero result, which is how all-zero trace and
// span ids are refused; on failure out may already be partly written.
template <std::size_t N>
bool ParseHex(std::string_view s, std::array<std::uint8_t, N>& out) {
  if (s.size() != 2 * N) return false;
  bool nonzero = false;
  for (std::size_t i = 0; i < N; ++i) {
    int hi = LowerHex(s[2 * i]), lo = LowerHex(s[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    nonzero = nonzero || out[i] != 0;
  }
  return nonzero;
}

bool KeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '*' || c == '/';
}

// simple-key = lcalpha 0*255(keychar); multi-tenant: tenant-id "@" system-id.
bool ValidTracestateKey(std::string_view k) {
  // A simple key is 1 to 256 characters starting with a lower-case letter; the multi-tenant form
  // allows a tenant of 1 to 241 and a system of 1 to 14 characters, the system starting with a
  // lower-case letter. A second '@' lands in the system part and fails KeyChar.
  auto at = k.find('@');
  if (at == std::string_view::npos) {
    if (k.empty() || k.size() > 256 || !(k[0] >= 'a' && k[0] <= 'z')) return false;
    for (char c : k) {
      if (!KeyChar(c)) return false;
    }
    return true;
  }
  std::string_view tenant = k.substr(0, at), system = k.substr(at + 1);
  if (tenant.empty() || tenant.size() > 241 || system.empty() || system.size() > 14) return false;
  if (!(system[0] >= 'a' && system[0] <= 'z')) return false;
  for (char c : tenant) {
    if (!KeyChar(c)) return false;
  }
  for (char c : system) {
    if (!KeyChar(c)) return false;
  }
  return true;
}

bool ValidTracestateValue(std::string_view v) {
  // A value is 1 to 256 printable ASCII characters without ',' or '=' and not ending in a space,
  // so "a=b=c" fails on its second '='.
  if (v.empty() || v.size() > 256 || v.back() == ' ') return false;
  for (char c : v) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u > 0x7e || c == ',' || c == '=') return false;
  }
  return true;
}

}  // namespace

std::optional<SpanContext> ParseTraceparent(std::string_view v) {
  v = ascii::TrimOws(v);
  // Layout "vv-" + 32 hex + "-" + 16 hex + "-" + 2 hex is 2+1+32+1+16+1+2 = 55 characters with
  // dashes at 2, 35 and 52; the length check comes first so the indexing stays in range.
  if (v.size() < 55 || v[2] != '-' || v[35] != '-' || v[52] != '-') return std::nullopt;
  std::array<std::uint8_t, 1> version{}, flags{};
  int vh = LowerHex(v[0]), vl = LowerHex(v[1]);
  if (vh < 0 || vl < 0) return std::nullopt;
  version[0] = static_cast<std::uint8_t>(vh * 16 + vl);
  if (version[0] == 0xff) return std::nullopt;
  // Version 00 is exactly 55 characters; later versions may append "-..." fields.
  if (version[0] == 0 && v.size() != 55) return std::nullopt;
  if (v.size() > 55 && v[55] != '-') return std::nullopt;
  SpanContext sc;
  if (!ParseHex(v.substr(3, 32), sc.trace_id) || !ParseHex(v.substr(36, 16), sc.span_id)) return std::nullopt;
  // Both flag digits must still be lower-case hex; "03" keeps only bit 0 and formats back as
  // "-01".
  int fh = LowerHex(v[53]), fl = LowerHex(v[54]);
  if (fh < 0 || fl < 0) return std::nullopt;
  flags[0] = static_cast<std::uint8_t>(fh * 16 + fl);
  sc.flags = flags[0] & 1;  // only the sampled bit is defined
  sc.remote = true;
  return sc;
}

std::string FormatTraceparent(const SpanContext& sc) {
  // Always writes version 00, so a later-version input does not round-trip.
  return "00-" + sc.TraceIdHex() + "-" + sc.SpanIdHex() + ((sc.flags & 1) ? "-01" : "-00");
}

std::optional<std::string> ParseTracestate(std::string_view value) {
  std::string out;
  std::set<std::string, std::less<>> keys;
  std::size_t members = 0;
  while (true) {
    auto comma = value.find(',');
    std::string_view member = ascii::TrimOws(value.substr(0, comma));
    // Skipping empty or blank members is the normalising step: "a=1,,  ,b=2" gives "a=1,b=2", and
    // an empty input gives an empty string, not nullopt.
    if (!member.empty()) {
      auto eq = member.find('=');
      if (eq == std::string_view::npos) return std::nullopt;
      std::string_view key = member.substr(0, eq), val = member.substr(eq + 1);
      if (!ValidTracestateKey(key) || !ValidTracestateValue(val)) return std::nullopt;
      if (!keys.emplace(key).second) return std::nullopt;  // a key may appear once
      if (++members > 32) return std::nullopt;
      if (!out.empty()) out += ',';
      out += member;
    }
    if (comma == std::string_view::npos) break;
    value = value.substr(comma + 1);
  }
  return out;
}

rt::Context Extract(const rt::Context& ctx, const HeaderGetter& get) {
  rt::Context out = ctx;
  if (auto sc = ParseTraceparent(get("traceparent"))) {
    // A broken tracestate is dropped; the trace itself still continues.
    sc->trace_state = ParseTracestate(get("tracestate")).value_or(std::string{});
    out = ContextWithRemoteSpanContext(out, std::move(*sc));
  }
  // An absent header reads as empty and parses to an empty Baggage, which is not stored; an
  // invalid one is dropped whole.
  if (auto b = Baggage::Parse(get("baggage")); b && !b->Empty()) {
    out = ContextWithBaggage(out, std::move(*b));
  }
  return out;
}

void Inject(const rt::Context& ctx, const HeaderSetter& set) {
  SpanContext sc = SpanContextFromContext(ctx);
  if (sc.IsValid()) {
    set("traceparent", FormatTraceparent(sc));
    if (!sc.trace_state.empty()) set("tracestate", sc.trace_state);
  }
  Baggage b = BaggageFromContext(ctx);
  if (!b.Empty()) set("baggage", b.String());
}

}  // namespace telemetry
