// libFuzzer entry for fuzzDescriptor.
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzzDescriptor(data, size);
  return 0;
}
