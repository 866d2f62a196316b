/*
 * Checks the job queue Workers: order on one thread, the failure of a job, two queues sharing a
 * ThreadPool, and a pool of zero threads. Jobs report through variables of the test body captured
 * by reference, so the body reads them only after finish() has returned or, on the empty pool,
 * after give() has.
 */
#include "base/workers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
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
  // The first job blocks until every job has been given. Without that gate the second could throw
  // while jobs are still being given, and the error might surface somewhere other than finish().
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

TEST(Workers, QueuesOnOnePoolShareItsThreadsEachRunningNoMoreAtOnceThanItAllows) {
  ThreadPool pool(4);
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0, most = 0;
  std::vector<int> inOrder;  // touched by the one-at-a-time queue's jobs only, until finish()
  {
    Workers oneAtATime(pool, 1, 1000);
    Workers twoAtOnce(pool, 2, 1000);
    for (int i = 0; i < 8; ++i)
      twoAtOnce.give([&] {
        std::unique_lock<std::mutex> lock(mutex);
        most = std::max(most, ++running);
        changed.notify_all();
        // Each waits for a second beside it: with one at a time they would wait out the bound.
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return running >= 2; });
        --running;
      });
    for (int i = 0; i < 100; ++i) oneAtATime.give([&inOrder, i] { inOrder.push_back(i); });
    oneAtATime.finish();
    twoAtOnce.finish();
  }
  // The pool has four threads, so a queue that ignored its limit of 2 could reach 3 or 4, and one
  // that ran its jobs singly would leave 1.
  EXPECT_EQ(most, 2);
  ASSERT_EQ(inOrder.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(inOrder[i], i);
}

TEST(Workers, OnAPoolWithoutThreadsTheGiverRunsEachJob) {
  ThreadPool none(0);
  Workers workers(none, 2, 1);
  bool ran = false;
  workers.give([&ran] { ran = true; });
  // Read without finish(): give() has already run the job on this thread.
  EXPECT_TRUE(ran);
  EXPECT_THROW(workers.give([] { throw std::runtime_error("f: cannot store"); }),
               std::runtime_error);
}
