#include "base/workers.h"

#include <system_error>

Workers::Workers(std::size_t threads, std::size_t maxWeight) : maxWeight_(maxWeight) {
  try {
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
  } catch (const std::system_error&) {
    // The system gives no more threads (RLIMIT_NPROC, memory): fewer do the work, or the giver.
  }
}

Workers::~Workers() {
  try {
    finish();
  } catch (...) {  // the giving thread is already leaving with an exception of its own
  }
}

void Workers::give(std::function<void()> job, std::size_t weight) {
  if (threads_.empty()) return job();
  std::unique_lock<std::mutex> lock(mutex_);
  taken_.wait(lock, [this] { return failure_ || jobs_.empty() || queuedWeight_ < maxWeight_; });
  rethrowFailure();
  queuedWeight_ += weight;
  jobs_.emplace_back(std::move(job), weight);
  queued_.notify_one();
}

void Workers::finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finishing_ = true;
    queued_.notify_all();
  }
  for (std::thread& thread : threads_)
    if (thread.joinable()) thread.join();
  std::lock_guard<std::mutex> lock(mutex_);
  rethrowFailure();
}

void Workers::rethrowFailure() {
  if (!failure_) return;
  std::exception_ptr failure = std::exchange(failure_, nullptr);
  std::rethrow_exception(failure);
}

void Workers::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      queued_.wait(lock, [this] { return finishing_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front().first);
      queuedWeight_ -= jobs_.front().second;
      jobs_.pop_front();
      taken_.notify_all();
    }
    try {
      job();
    } catch (...) {
      std::deque<std::pair<std::function<void()>, std::size_t>> dropped;
      std::lock_guard<std::mutex> lock(mutex_);
      failure_ = std::current_exception();
      dropped.swap(jobs_);
      queuedWeight_ = 0;
      taken_.notify_all();
    }
  }
}
