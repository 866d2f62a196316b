// Jobs run on threads of their own, taken in the order given, so that the thread that gives them
// goes on with its own work meanwhile; with one thread they run one after another.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class Workers {
 public:
  // Each job weighs what give() says; while the jobs waiting weigh `maxWeight` or more, give()
  // waits for room (a job is always taken when none waits, whatever it weighs). When the system
  // gives fewer threads than asked, fewer run; when it gives none, give() runs each job itself
  // (and a job's exception leaves give()).
  Workers(std::size_t threads, std::size_t maxWeight);
  ~Workers();  // finishes; an exception a job threw is then dropped
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // A job that throws ends the work: the jobs waiting are destroyed unrun, and the next give() or
  // finish() rethrows its exception on the giving thread.
  void give(std::function<void()> job, std::size_t weight = 1);
  // Runs what is queued and stops the threads; rethrows what a job threw.
  void finish();

 private:
  void run();
  void rethrowFailure();  // with the lock held

  const std::size_t maxWeight_;
  std::mutex mutex_;
  std::condition_variable queued_, taken_;
  std::deque<std::pair<std::function<void()>, std::size_t>> jobs_;  // with their weights
  std::size_t queuedWeight_ = 0;
  std::exception_ptr failure_;
  bool finishing_ = false;
  std::vector<std::thread> threads_;
};
