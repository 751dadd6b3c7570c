// Coverage feedback for g++'s -fsanitize-coverage=trace-pc: every instrumented edge calls
// __sanitizer_cov_trace_pc(); the caller's address is folded into a byte counter that
// libFuzzer reads from its extra-counters section. Built without instrumentation.
#include <cstddef>
#include <cstdint>

namespace {
constexpr std::size_t kCounters = std::size_t{1} << 16;
}

__attribute__((section("__libfuzzer_extra_counters"), used)) std::uint8_t g_edge_counters[kCounters];

extern "C" __attribute__((no_sanitize("address", "undefined"))) void __sanitizer_cov_trace_pc() {
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  const std::size_t slot = (pc ^ (pc >> 16)) & (kCounters - 1);
  std::uint8_t& c = g_edge_counters[slot];
  if (c != 0xff) ++c;
}

// g++ also traces floating-point comparisons, which libFuzzer's runtime has no hooks for
// (clang never emits them). Those comparisons give no feedback; the edges around them do.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}
