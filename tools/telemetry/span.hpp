#pragma once
// In-process tracing: trace and span identifiers, spans carried by contexts. Nothing is
// exported; the identifiers are what log records, error answers and metric exemplars show.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/runtime/context.hpp"

namespace telemetry {

using TraceId = std::array<std::uint8_t, 16>;
using SpanId = std::array<std::uint8_t, 8>;

struct SpanContext {
  TraceId trace_id{};
  SpanId span_id{};
  std::uint8_t flags = 0;  // bit 0: sampled
  std::string trace_state;
  bool remote = false;

  bool IsValid() const;
  std::string TraceIdHex() const;
  std::string SpanIdHex() const;
};

enum class SpanKind { Internal, Server, Client };
enum class SpanStatus { Unset, Ok, Error };

class Span {
 public:
  Span(std::string name, SpanKind kind, SpanContext ctx, SpanId parent);
  const std::string& Name() const { return name_; }
  SpanKind Kind() const { return kind_; }
  const SpanContext& Context() const { return ctx_; }
  const SpanId& Parent() const { return parent_; }

  void SetName(std::string name);
  // Keys are attribute names written in the code (string literals): they are kept as views,
  // so that a request's dozen attributes cost no allocation for their names.
  void SetAttribute(std::string_view key, std::string value);
  void SetStatus(SpanStatus status, std::string description = {});
  void End();
  bool Ended() const;
  std::map<std::string, std::string> Attributes() const;
  SpanStatus Status() const;

 private:
  mutable std::mutex mu_;
  std::string name_;
  SpanKind kind_;
  SpanContext ctx_;
  SpanId parent_;
  std::vector<std::pair<std::string_view, std::string>> attributes_;
  SpanStatus status_ = SpanStatus::Unset;
  std::string status_description_;
  bool ended_ = false;
};

// The span the context carries, or nullptr.
std::shared_ptr<Span> SpanFromContext(const rt::Context& ctx);
// The span context to continue from: the carried span's, else a remote parent set by
// propagation extraction, else an invalid one.
SpanContext SpanContextFromContext(const rt::Context& ctx);
rt::Context ContextWithSpan(const rt::Context& ctx, std::shared_ptr<Span> span);
rt::Context ContextWithRemoteSpanContext(const rt::Context& ctx, SpanContext remote);

// Starts a span as a child of what the context carries (a new trace when it carries nothing)
// and returns the context that carries it.
std::pair<rt::Context, std::shared_ptr<Span>> StartSpan(const rt::Context& parent, std::string name,
                                                        SpanKind kind = SpanKind::Internal);

// 32 lower-case hexadecimal digits of the trace the context belongs to; all zeros without one.
std::string TraceIdOf(const rt::Context& ctx);

TraceId NewTraceId();
SpanId NewSpanId();

}  // namespace telemetry
