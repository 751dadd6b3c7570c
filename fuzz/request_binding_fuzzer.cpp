// libFuzzer entry point over request binding of every plugin request record.
#include "fuzz/request_binding_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::BindFuzzInput(data, size);
  return 0;
}
