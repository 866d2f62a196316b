#include "http/retry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(Retry, OnlyAnswersThatSayTryAgainAreTransient) {
  for (int status : {408, 429, 500, 502, 503, 504}) EXPECT_TRUE(isTransientStatus(status));
  for (int status : {200, 301, 400, 401, 403, 404, 410, 501, 505})
    EXPECT_FALSE(isTransientStatus(status));
}

TEST(Retry, RetryAfterInSecondsOrAsADateAndNeverBeyondAMinute) {
  const std::time_t now = 1445412480;  // Wed, 21 Oct 2015 07:28:00 GMT
  struct Case {
    const char* value;
    long long milliseconds;
  } cases[] = {
      {"0", 0},
      {"2", 2000},
      {"120", 60000},
      {"Wed, 21 Oct 2015 07:28:05 GMT", 5000},
      {"Wed, 21 Oct 2015 07:20:00 GMT", 0},  // already past
      {"Thu, 22 Oct 2015 07:28:00 GMT", 60000},
      {"", -1},
      {"-1", -1},
      {"soon", -1},
      {"Wed, 21 Oct 2015 07:28:05 GMT junk", -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(retryAfterDelay(c.value, now).count(), c.milliseconds) << c.value;
}

TEST(Retry, TheServersAskWinsOverOurOwnWait) {
  EXPECT_EQ(retryWait(std::chrono::milliseconds(0), 3).count(), 0);
  EXPECT_EQ(retryWait(std::chrono::milliseconds(2000), 1).count(), 2000);
  EXPECT_GE(retryWait(std::chrono::milliseconds(-1), 2).count(), 1000);
}

TEST(Retry, WaitsGrowFromHalfASecondWithALittleJitter) {
  struct Case {
    int round;
    long long least;
  } cases[] = {{1, 500}, {2, 1000}, {3, 2000}, {4, 4000}, {9, 60000}};
  for (const Case& c : cases) {
    for (int i = 0; i < 20; ++i) {
      long long wait = backoffDelay(c.round).count();
      EXPECT_GE(wait, std::min(c.least, 60000LL)) << c.round;
      EXPECT_LE(wait, std::min(c.least + c.least / 10, 60000LL)) << c.round;
    }
  }
}

TEST(Retry, TheDecisionWeighsHowItFailedAndWhetherTheServerMayHaveActed) {
  using std::chrono::milliseconds;
  struct Case {
    const char* what;
    bool ok;
    FailedBy by;
    int httpStatus;
    long long retryAfter;  // milliseconds, negative for none
    const char* method;
    int round;
    bool retry;
    long long least, most;  // the wait, in milliseconds
  } cases[] = {
      {"stored", true, FailedBy::other, 0, -1, "GET", 1, false, 0, 0},
      {"a GET after a 500", false, FailedBy::answer, 500, -1, "GET", 1, true, 500, 550},
      {"a POST not after a 500", false, FailedBy::answer, 500, -1, "POST", 1, false, 0, 0},
      {"nor after a 502", false, FailedBy::answer, 502, -1, "POST", 1, false, 0, 0},
      {"a POST after a 503", false, FailedBy::answer, 503, -1, "POST", 2, true, 1000, 1100},
      {"and after a 429", false, FailedBy::answer, 429, -1, "POST", 1, true, 500, 550},
      {"a 404 never", false, FailedBy::answer, 404, -1, "GET", 1, false, 0, 0},
      {"Retry-After is honoured", false, FailedBy::answer, 503, 7000, "GET", 1, true, 7000, 7000},
      {"even when it asks for none", false, FailedBy::answer, 429, 0, "POST", 3, true, 0, 0},
      {"a refused GET", false, FailedBy::refused, 0, -1, "GET", 3, true, 2000, 2200},
      {"a refused POST", false, FailedBy::refused, 0, -1, "POST", 1, true, 500, 550},
      {"a GET after a reset", false, FailedBy::reset, 0, -1, "GET", 1, true, 500, 550},
      {"a POST not after a reset", false, FailedBy::reset, 0, -1, "POST", 1, false, 0, 0},
      {"a cut answer counts against its file", false, FailedBy::cut, 0, -1, "GET", 1, false, 0, 0},
      {"a time-out or a bad answer", false, FailedBy::other, 0, -1, "GET", 1, false, 0, 0},
  };
  for (const Case& c : cases) {
    FetchFailure failure;
    failure.by = c.by;
    failure.httpStatus = static_cast<std::uint16_t>(c.httpStatus);
    failure.retryAfter = milliseconds(c.retryAfter);
    const RetryDecision decision = retryDecision(c.ok ? nullptr : &failure, c.method, c.round);
    EXPECT_EQ(decision.retry, c.retry) << c.what;
    EXPECT_GE(decision.wait.count(), c.least) << c.what;
    EXPECT_LE(decision.wait.count(), c.most) << c.what;
  }
}

// The archive run's two lanes retry at the same time; under ThreadSanitizer a shared generator
// shows as a race here.
TEST(Retry, TwoThreadsDrawTheirWaitsAtOnceAndEachStaysInItsRange) {
  std::atomic<int> ready{0};
  std::atomic<int> outOfRange{0};
  auto draw = [&] {
    ready.fetch_add(1);
    while (ready.load() < 2) std::this_thread::yield();
    for (int i = 0; i < 200; ++i) {
      const int round = 1 + i % 4;
      const long long least = 500LL << (round - 1);
      const long long wait = backoffDelay(round).count();
      if (wait < least || wait > least + least / 10) outOfRange.fetch_add(1);
    }
  };
  std::thread one(draw);
  std::thread two(draw);
  one.join();
  two.join();
  EXPECT_EQ(outOfRange.load(), 0);
}
