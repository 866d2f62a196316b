// libFuzzer entry for fuzzPointCloud.
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzzPointCloud(data, size);
  return 0;
}
