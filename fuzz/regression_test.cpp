// Replays every input the fuzzers found (fuzz/regressions/<target>/), and the hand-made seeds
// (fuzz/seeds/<target>/), through its target.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <functional>
#include <map>

#include "fuzz/targets.h"
#include "testing/test_support.h"

// The name of each subfolder selects the target, so a new target needs an entry in this map before
// its inputs can be replayed.
TEST(FuzzRegressions, EveryFoundInputIsHandled) {
  const std::map<std::string, std::function<void(const uint8_t*, std::size_t)>> targets = {
      {"response", fuzzResponse},
      {"point_cloud", fuzzPointCloud},
      {"collection_json", fuzzCollectionJson},
      {"descriptor", fuzzDescriptor},
      {"manifest", fuzzManifest}};
  namespace fs = boost::filesystem;
  int replayed = 0;
  for (const char* folder : {VANTORA_FUZZ_DIR "/regressions", VANTORA_FUZZ_DIR "/seeds"}) {
    // Either folder may be absent.
    if (!fs::exists(folder)) continue;
    for (fs::directory_iterator it(folder), end; it != end; ++it) {
      auto target = targets.find(it->path().filename().string());
      // Fatal, because the iterator is dereferenced below.
      ASSERT_NE(target, targets.end()) << "no target for " << it->path();
      for (fs::directory_iterator input(it->path()); input != end; ++input) {
        std::string bytes = readFile(input->path().string());
        SCOPED_TRACE(input->path().string());
        // Targets return nothing to check: a broken promise aborts the process, and an escaping
        // exception fails the test.
        target->second(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        ++replayed;
      }
    }
  }
  // Without this the test would pass with nothing run if both folders were missing.
  EXPECT_GT(replayed, 0);
}
