#include "http/rate_limit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/batch.h"
#include "testing/batch_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

TEST(RateLimit, TheBucketFillsAtTheRateUpToATenthOfASecondsBytes) {
  struct Case {
    const char* name;
    double tokens;
    milliseconds elapsed;
    std::uint64_t rate;
    double after;
    long long waitMicros;  // until a whole byte is there, after the refill
  };
  const std::vector<Case> cases = {
      {"empty, 10 ms at 100 KB/s", 0, milliseconds(10), 100000, 1000, 0},
      {"full stays full", 10000, milliseconds(500), 100000, 10000, 0},
      {"capped at a tenth of a second", 0, milliseconds(5000), 1000000, 100000, 0},
      {"a low rate still holds a segment", 0, milliseconds(5000), 1000, 1460, 0},
      {"spent below a byte waits for it", -499, milliseconds(0), 1000, -499, 500000},
      {"no time passed", 0.5, milliseconds(0), 1000, 0.5, 500},
  };
  for (const Case& c : cases) {
    const Clock::time_point start{};
    TokenBucket bucket{c.tokens, start};
    refill(bucket, c.rate, start + c.elapsed);
    EXPECT_DOUBLE_EQ(bucket.tokens, c.after) << c.name;
    EXPECT_EQ(waitForByte(bucket, c.rate).count(), c.waitMicros) << c.name;
  }
}

TEST(RateLimit, PacedReadsStillBringEveryAnswerWhole) {
  // Files larger than the bucket, over one pipelined connection: each read gets a part of what
  // arrived, and nothing is lost or counted as the server's silence.
  std::vector<std::string> bodies;
  for (int i = 0; i < 4; ++i) bodies.push_back(std::string(50000 + i, static_cast<char>('a' + i)));
  ScratchFolder scratch;
  PathServer server([&bodies](const std::string& path) {
    return okAnswer(bodies.at(std::stoul(path.substr(2))));
  });
  HttpClient client(milliseconds(200), 0);
  RateLimit limit(1000000);  // a bucket of 100,000 bytes: the reads wait for it
  client.paceReads(&limit);
  const std::vector<FetchResult> results =
      fetchFiles(client, numbered(server.server, static_cast<int>(bodies.size())));
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    EXPECT_TRUE(results[i].status.ok()) << results[i].status.error();
    EXPECT_EQ(readFile("f" + std::to_string(i)), bodies[i]);
  }
}

}  // namespace
