// libFuzzer entry point over the Native block decoder: arbitrary bytes must decode or fail
// cleanly, and every value of a decoded block must be readable.
#include <cstddef>
#include <cstdint>

#include "fuzz/decode_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::DecodeFuzzInput(data, size);
  return 0;
}
