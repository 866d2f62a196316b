// libFuzzer entry for fuzzResponse.
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzzResponse(data, size);
  return 0;
}
