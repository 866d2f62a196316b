// libFuzzer entry for fuzzCollectionJson.
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzzCollectionJson(data, size);
  return 0;
}
