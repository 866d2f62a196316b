#include "http/serial_worker.h"

#include <utility>

SerialWorker::SerialWorker(std::size_t maxQueued)
    : maxQueued_(maxQueued), thread_([this] { run(); }) {}

SerialWorker::~SerialWorker() {
  try {
    finish();
  } catch (...) {  // the giving thread is already leaving with an exception of its own
  }
}

void SerialWorker::give(std::function<void()> job) {
  std::unique_lock<std::mutex> lock(mutex_);
  taken_.wait(lock, [this] { return failure_ || jobs_.size() < maxQueued_; });
  rethrowFailure();
  jobs_.push_back(std::move(job));
  queued_.notify_one();
}

void SerialWorker::finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finishing_ = true;
    queued_.notify_one();
  }
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  rethrowFailure();
}

void SerialWorker::rethrowFailure() {
  if (!failure_) return;
  std::exception_ptr failure = std::exchange(failure_, nullptr);
  std::rethrow_exception(failure);
}

void SerialWorker::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      queued_.wait(lock, [this] { return finishing_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      taken_.notify_all();
    }
    try {
      job();
    } catch (...) {
      std::deque<std::function<void()>> dropped;
      std::lock_guard<std::mutex> lock(mutex_);
      failure_ = std::current_exception();
      dropped.swap(jobs_);
      taken_.notify_all();
    }
  }
}
