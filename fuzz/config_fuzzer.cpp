// libFuzzer entry point over the configuration file readers, every format.
#include "fuzz/config_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::ReadConfigFuzzInput(data, size);
  return 0;
}
