// Every input of the eight-digit kernel: its fixed-point steps are exact only by an error bound,
// so the bound is not trusted but checked for each of the 10^8 values. Labelled slow.
#include "tools/json/digits.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(JsonDigits, EightDigitsIsExactForEveryInputBelowTenToTheEighth) {
  constexpr std::uint32_t kEnd = 100000000;
  // The wanted digits, counted up one by one like an odometer: no division shared with the kernel.
  char want[8];
  std::memset(want, '0', sizeof want);
  std::uint32_t wrong = 0;
  std::uint32_t first_wrong = 0;
  for (std::uint32_t v = 0; v < kEnd; ++v) {
    std::uint64_t expected = 0;
    std::memcpy(&expected, want, 8);
    if (json::digits::EightDigits(v) != expected && wrong++ == 0) first_wrong = v;
    for (int i = 7; i >= 0 && ++want[i] > '9'; --i) want[i] = '0';
  }
  EXPECT_EQ(wrong, 0u) << "first wrong input: " << first_wrong;
  EXPECT_EQ(std::memcmp(want, "00000000", 8), 0);  // the count wrapped exactly at 10^8
}

}  // namespace
