/*
 * Creates spans and keeps the current one in an rt::Context. StartSpan asks SpanContextFromContext
 * for the parent, which prefers a valid remote span context over the stored span, then starts a
 * child in that trace or a new sampled root. ContextWithSpan overwrites the remote entry with an
 * empty one, so only the more recent of the two is seen. Span guards its mutable fields with one
 * mutex.
 */
#include "tools/telemetry/span.hpp"

#include <random>

namespace telemetry {
namespace {

// Distinct objects, so their addresses are distinct context keys although both values are 0.
const int kSpanKey = 0;
const int kRemoteKey = 0;

template <std::size_t N>
std::string Hex(const std::array<std::uint8_t, N>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out(2 * N, '0');
  for (std::size_t i = 0; i < N; ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 15];
  }
  return out;
}

template <std::size_t N>
bool NonZero(const std::array<std::uint8_t, N>& bytes) {
  for (auto b : bytes) {
    if (b != 0) return true;
  }
  return false;
}

template <std::size_t N>
std::array<std::uint8_t, N> RandomBytes() {
  // One generator per thread, seeded once, so no lock is needed.
  thread_local std::mt19937_64 gen{std::random_device{}()};
  std::array<std::uint8_t, N> out{};
  do {
    // Each 64-bit draw fills up to 8 bytes, lowest first: one draw for a span id, two for a trace
    // id; an all-zero result is drawn again, so new ids are always valid.
    for (std::size_t i = 0; i < N; i += 8) {
      auto v = gen();
      for (std::size_t j = 0; j < 8 && i + j < N; ++j) out[i + j] = static_cast<std::uint8_t>(v >> (8 * j));
    }
  } while (!NonZero(out));
  return out;
}

}  // namespace

bool SpanContext::IsValid() const { return NonZero(trace_id) && NonZero(span_id); }
std::string SpanContext::TraceIdHex() const { return Hex(trace_id); }
std::string SpanContext::SpanIdHex() const { return Hex(span_id); }

TraceId NewTraceId() { return RandomBytes<16>(); }
SpanId NewSpanId() { return RandomBytes<8>(); }

Span::Span(std::string name, SpanKind kind, SpanContext ctx, SpanId parent)
    : name_(std::move(name)), kind_(kind), ctx_(std::move(ctx)), parent_(parent) {}

void Span::SetName(std::string name) {
  std::lock_guard lk(mu_);
  name_ = std::move(name);
}
void Span::SetAttribute(std::string_view key, std::string value) {
  std::lock_guard lk(mu_);
  for (auto& [k, v] : attributes_) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  // Insertion order is kept and a repeated key replaces its value, so Attributes() can copy into a
  // map without losing entries.
  if (attributes_.empty()) attributes_.reserve(16);
  attributes_.emplace_back(key, std::move(value));
}
void Span::SetStatus(SpanStatus status, std::string description) {
  std::lock_guard lk(mu_);
  status_ = status;
  status_description_ = std::move(description);
}
void Span::End() {
  std::lock_guard lk(mu_);
  ended_ = true;
}
bool Span::Ended() const {
  std::lock_guard lk(mu_);
  return ended_;
}
std::map<std::string, std::string> Span::Attributes() const {
  std::lock_guard lk(mu_);
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : attributes_) out.emplace(k, v);
  return out;
}
SpanStatus Span::Status() const {
  std::lock_guard lk(mu_);
  return status_;
}

std::shared_ptr<Span> SpanFromContext(const rt::Context& ctx) {
  auto* s = ctx.ValueAs<std::shared_ptr<Span>>(&kSpanKey);
  return s ? *s : nullptr;
}

SpanContext SpanContextFromContext(const rt::Context& ctx) {
  // The nearer of the two wins: a remote parent extracted after a span was stored shadows it.
  auto* remote = ctx.ValueAs<SpanContext>(&kRemoteKey);
  auto span = SpanFromContext(ctx);
  // The empty SpanContext stored by ContextWithSpan is invalid, so a later span falls through to
  // the next line.
  if (remote && remote->IsValid()) return *remote;
  if (span) return span->Context();
  return {};
}

rt::Context ContextWithSpan(const rt::Context& ctx, std::shared_ptr<Span> span) {
  // Storing a span clears any remote parent so that children continue from the span.
  auto c = rt::WithValue(ctx, &kRemoteKey, SpanContext{});
  return rt::WithValue(c, &kSpanKey, std::move(span));
}

rt::Context ContextWithRemoteSpanContext(const rt::Context& ctx, SpanContext remote) {
  remote.remote = true;
  return rt::WithValue(ctx, &kRemoteKey, std::move(remote));
}

std::pair<rt::Context, std::shared_ptr<Span>> StartSpan(const rt::Context& parent, std::string name, SpanKind kind) {
  SpanContext parent_sc = SpanContextFromContext(parent);
  SpanContext sc;
  SpanId parent_id{};
  // A child keeps the parent's trace id, flags and tracestate; a root gets a fresh trace id and a
  // zero parent id.
  if (parent_sc.IsValid()) {
    sc.trace_id = parent_sc.trace_id;
    sc.flags = parent_sc.flags;
    sc.trace_state = parent_sc.trace_state;
    parent_id = parent_sc.span_id;
  } else {
    sc.trace_id = NewTraceId();
    sc.flags = 1;  // a root span is always sampled
  }
  sc.span_id = NewSpanId();
  auto span = std::make_shared<Span>(std::move(name), kind, std::move(sc), parent_id);
  return {ContextWithSpan(parent, span), span};
}

std::string TraceIdOf(const rt::Context& ctx) {
  auto span = SpanFromContext(ctx);
  // Only the stored span counts, not a remote span context; with no span the result is 32 zeros.
  if (!span) return std::string(32, '0');
  return span->Context().TraceIdHex();
}

}  // namespace telemetry
