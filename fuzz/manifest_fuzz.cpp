// libFuzzer entry for fuzzManifest.
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzzManifest(data, size);
  return 0;
}
