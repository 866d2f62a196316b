// Jobs run one after another, in the order given, on a thread of their own, so that the thread
// that gives them goes on with its own work meanwhile.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

class SerialWorker {
 public:
  // At most `maxQueued` jobs wait at a time; give() waits for room beyond that.
  explicit SerialWorker(std::size_t maxQueued);
  ~SerialWorker();  // finishes; an exception a job threw is then dropped
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // A job that throws ends the work: the jobs queued after it are destroyed unrun, and the next
  // give() or finish() rethrows its exception on the giving thread.
  void give(std::function<void()> job);
  // Runs what is queued and stops the thread; rethrows what a job threw.
  void finish();

 private:
  void run();
  void rethrowFailure();  // with the lock held

  const std::size_t maxQueued_;
  std::mutex mutex_;
  std::condition_variable queued_, taken_;
  std::deque<std::function<void()>> jobs_;
  std::exception_ptr failure_;
  bool finishing_ = false;
  std::thread thread_;
};
