#pragma once
// What the JSON writer's float forms look like with std::to_chars digits: the reference the
// writer's own digit generation is tested and timed against.
#include <charconv>
#include <cmath>
#include <cstring>

#include "tools/json/writer.hpp"

namespace json::testing {

template <class F>
char* WriteWithToChars(char* p, F v) {
  if (!std::isfinite(v)) {
    std::memcpy(p, "null", 4);
    return p + 4;
  }
  const F abs = std::fabs(v);
  const bool exponent = abs != 0 && (abs < F(1e-6) || abs >= F(1e21));
  char* end =
      std::to_chars(p, p + kMaxNumberBytes, v, exponent ? std::chars_format::scientific : std::chars_format::fixed).ptr;
  if (exponent && end[-4] == 'e' && end[-3] == '-' && end[-2] == '0') {
    end[-2] = end[-1];
    --end;
  }
  return end;
}

}  // namespace json::testing
