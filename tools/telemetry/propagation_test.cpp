/*
 * Tests trace-context and baggage handling on fixed header strings: which traceparent and
 * tracestate values pass, how baggage is decoded and re-encoded, whether the server span after
 * Extract continues the caller's trace or the base span's, and that Inject writes back what
 * Extract took in.
 */
#include "tools/telemetry/propagation.hpp"

#include <gtest/gtest.h>

#include <map>

#include "tools/telemetry/baggage.hpp"

namespace telemetry {
namespace {

// Sampled version-00 traceparent shared by several tests; its trace and span ids reappear as
// expected values below.
constexpr std::string_view kW3CExample = "00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01";

// The getter keeps a reference to headers and returns views into its values, so the map must
// outlive every call; an absent name gives an empty view.
HeaderGetter From(const std::map<std::string, std::string>& headers) {
  return [&headers](std::string_view name) -> std::string_view {
    auto it = headers.find(std::string(name));
    return it == headers.end() ? std::string_view{} : std::string_view(it->second);
  };
}

TEST(Traceparent, AcceptsOnlyWhatTheW3CFormatAllows) {
  struct Case {
    std::string value;
    bool valid;
  };
  // Rejections cover version ff, all-zero ids, upper-case hex, a 31-digit trace id, '_'
  // separators, a non-hex flag digit and empty input; only versions after 00 may carry extra
  // fields.
  const Case cases[] = {
      {std::string(kW3CExample), true},
      {"00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-00", true},
      {"01-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01-future", true},  // later versions may grow
      {"00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01-extra", false},  // version 00 may not
      {"ff-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01", false},
      {"00-00000000000000000000000000000000-00f067aa0ba902b7-01", false},
      {"00-4bf92f3577b34da6a3ce929d0e0e4736-0000000000000000-01", false},
      {"00-4BF92F3577B34DA6A3CE929D0E0E4736-00f067aa0ba902b7-01", false},
      {"00-4bf92f3577b34da6a3ce929d0e0e473-00f067aa0ba902b7-01", false},
      {"00_4bf92f3577b34da6a3ce929d0e0e4736_00f067aa0ba902b7_01", false},
      {"00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-0g", false},
      {"", false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.value);
    auto sc = ParseTraceparent(tc.value);
    ASSERT_EQ(sc.has_value(), tc.valid);
    // Only version-00 inputs are compared, since FormatTraceparent always writes version 00.
    if (sc && tc.value.starts_with("00")) {
      EXPECT_EQ(FormatTraceparent(*sc), tc.value);
    }
  }
}

TEST(Tracestate, NormalisesValidListsAndRejectsBrokenOnes) {
  struct Case {
    std::string value;
    std::optional<std::string> parsed;
  };
  const Case cases[] = {
      {"congo=t61rcWkgMzE", "congo=t61rcWkgMzE"},
      {"rojo=00f067aa0ba902b7, congo=t61rcWkgMzE", "rojo=00f067aa0ba902b7,congo=t61rcWkgMzE"},
      {"a=1,,  ,b=2", "a=1,b=2"},
      {"tenant@system=v", "tenant@system=v"},
      {"Upper=1", std::nullopt},
      {"a=1,a=2", std::nullopt},
      {"novalue", std::nullopt},
      {"a=b=c", std::nullopt},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.value);
    EXPECT_EQ(ParseTracestate(tc.value), tc.parsed);
  }
  std::string many;
  // The trailing comma leaves an empty last member that is skipped, so the 33rd real member trips
  // the limit of 32.
  for (int i = 0; i < 33; ++i) many += "k" + std::to_string(i) + "=v,";
  EXPECT_FALSE(ParseTracestate(many));
}

TEST(Baggage, ParsesDecodesAndWritesBackMembers) {
  // Whitespace is trimmed, "%20" decodes to a space and ";ttl=60" stays raw; String re-encodes the
  // space and drops the whitespace.
  auto b = Baggage::Parse(" userId=alice , serverNode=DF%2028;ttl=60,isProduction=false");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Get("userId"), "alice");
  EXPECT_EQ(b->Get("serverNode"), "DF 28");
  EXPECT_EQ(b->Members()[1].properties, "ttl=60");
  EXPECT_EQ(b->String(), "userId=alice,serverNode=DF%2028;ttl=60,isProduction=false");

  // No '=', a space in the key, a bad escape, a raw space in a value, and one byte over 8192.
  for (std::string bad : std::vector<std::string>{"novalue", "bad key=1", "k=%zz", "k=a b", std::string(8193, 'x')}) {
    SCOPED_TRACE(bad.substr(0, 20));
    EXPECT_FALSE(Baggage::Parse(bad));
  }
  EXPECT_TRUE(Baggage::Parse("")->Empty());
}

TEST(Extract, ContinuesTheCallersTraceOrKeepsTheBaseSpan) {
  // base carries the "Run" span, so without a valid traceparent the server span must become its
  // child.
  auto [base, run_span] = StartSpan(rt::Context::Background(), "Run");
  const std::string run_trace = run_span->Context().TraceIdHex();
  struct Case {
    std::string name;
    std::map<std::string, std::string> headers;
    std::string trace_id;  // of the server span started after extraction
    std::string parent;    // its parent span id
  };
  const Case cases[] = {
      {.name = "W3C example",
       .headers = {{"traceparent", std::string(kW3CExample)}},
       .trace_id = "4bf92f3577b34da6a3ce929d0e0e4736",
       .parent = "00f067aa0ba902b7"},
      {.name = "no headers", .headers = {}, .trace_id = run_trace, .parent = run_span->Context().SpanIdHex()},
      {.name = "invalid header ignored",
       .headers = {{"traceparent", "00-zz-00f067aa0ba902b7-01"}},
       .trace_id = run_trace,
       .parent = run_span->Context().SpanIdHex()},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto ctx = Extract(base, From(tc.headers));
    auto [req_ctx, span] = StartSpan(ctx, "/api/v1/info", SpanKind::Server);
    EXPECT_EQ(TraceIdOf(req_ctx), tc.trace_id);
    // A SpanContext is used only to format the parent id as hex.
    SpanContext parent;
    parent.span_id = span->Parent();
    EXPECT_EQ(parent.SpanIdHex(), tc.parent);
    EXPECT_NE(span->Context().SpanIdHex(), tc.parent);
  }
}

TEST(Extract, KeepsTracestateAndBaggageAndInjectPassesThemOn) {
  const std::map<std::string, std::string> in = {
      {"traceparent", std::string(kW3CExample)},
      {"tracestate", "rojo=00f067aa0ba902b7,congo=t61rcWkgMzE"},
      {"baggage", "userId=alice,note=a%2Cb"},
  };
  auto ctx = Extract(rt::Context::Background(), From(in));
  // "%2C" is decoded to ',' on the way in and must be encoded again on the way out.
  EXPECT_EQ(BaggageFromContext(ctx).Get("note"), "a,b");
  auto [child, span] = StartSpan(ctx, "call", SpanKind::Client);
  std::map<std::string, std::string> out;
  Inject(child, [&](std::string_view k, std::string v) { out[std::string(k)] = std::move(v); });
  // The client span's own id replaces the incoming span id; trace id and sampled flag carry over
  // from the header.
  EXPECT_EQ(out["traceparent"], "00-4bf92f3577b34da6a3ce929d0e0e4736-" + span->Context().SpanIdHex() + "-01");
  EXPECT_EQ(out["tracestate"], "rojo=00f067aa0ba902b7,congo=t61rcWkgMzE");
  EXPECT_EQ(out["baggage"], "userId=alice,note=a%2Cb");

  std::map<std::string, std::string> none;
  // A bare background context has no valid span and no baggage, so nothing is written.
  Inject(rt::Context::Background(), [&](std::string_view k, std::string v) { none[std::string(k)] = std::move(v); });
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace telemetry
