#include "base/workers.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <string>
#include <vector>

TEST(Workers, RunsJobsInTheOrderGivenOnOneThreadAndAllBeforeFinishReturns) {
  std::vector<int> done;  // touched by the worker only until finish()
  Workers worker(1, 2);
  for (int i = 0; i < 100; ++i) worker.give([&done, i] { done.push_back(i); });
  worker.finish();
  ASSERT_EQ(done.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(done[i], i);
}

TEST(Workers, AFailedJobDropsTheRestAndItsErrorReachesTheGivingThread) {
  std::vector<std::string> done;
  std::promise<void> allGiven;
  Workers worker(1, 100);
  worker.give([&done, given = allGiven.get_future().share()] {
    given.wait();
    done.push_back("first");
  });
  worker.give([] { throw std::runtime_error("f: cannot store: No space left on device"); });
  worker.give([&done] { done.push_back("after the failure"); });
  allGiven.set_value();
  try {
    worker.finish();
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "f: cannot store: No space left on device");
  }
  EXPECT_EQ(done, std::vector<std::string>{"first"});
}
