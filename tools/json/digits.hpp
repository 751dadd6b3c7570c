#pragma once
// The digit kernel under the number writers, declared apart so that its test can run it over
// every input; callers write numbers through writer.hpp.
#include <cstdint>

namespace json::digits {

// Exactly eight decimal digits of v < 10^8 (leading zeros included) as the bytes of a
// little-endian word, the first digit in the lowest byte.
std::uint64_t EightDigits(std::uint32_t v);

}  // namespace json::digits
