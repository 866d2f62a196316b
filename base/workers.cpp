#include "base/workers.h"

#include <algorithm>
#include <system_error>

ThreadPool::ThreadPool(std::size_t threads) {
  try {
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { serve(); });
  } catch (const std::system_error&) {
    // The system gives no more threads (RLIMIT_NPROC, memory): fewer do the work, or the givers.
  }
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
    while (!idle_.empty()) wakeOne();
  }
  for (std::thread& thread : threads_) thread.join();
}

Workers* ThreadPool::nextQueue() {
  for (std::size_t k = 0; k < queues_.size(); ++k) {
    Workers* queue = queues_[(turn_ + k) % queues_.size()];
    if (queue->jobs_.empty() || queue->running_ >= queue->maxRunning_) continue;
    turn_ = (turn_ + k + 1) % queues_.size();
    return queue;
  }
  return nullptr;
}

void ThreadPool::wakeOne() {
  if (idle_.empty()) return;
  Sleeper* sleeper = idle_.back();
  idle_.pop_back();
  sleeper->woken = true;
  sleeper->wake.notify_one();
}

void ThreadPool::serve() {
  Sleeper self;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    Workers* queue = nullptr;
    while (!(queue = nextQueue()) && !ending_) {
      self.woken = false;
      idle_.push_back(&self);
      self.wake.wait(lock, [&self] { return self.woken; });
    }
    if (!queue) return;
    std::function<void()> job = std::move(queue->jobs_.front().first);
    queue->queuedWeight_ -= queue->jobs_.front().second;
    queue->jobs_.pop_front();
    ++queue->running_;
    queue->changed_.notify_all();
    // Each thread that takes a job wakes one more while there is more to take, and none wakes
    // for a job it could not start: a queue that runs one at a time keeps the others asleep.
    if (runnable()) wakeOne();
    lock.unlock();
    std::exception_ptr failure;
    try {
      job();
    } catch (...) {
      failure = std::current_exception();
    }
    job = nullptr;  // what it holds goes before the queue hears it has run
    std::deque<Workers::Job> dropped;
    lock.lock();
    if (failure) {
      queue->failure_ = failure;
      dropped.swap(queue->jobs_);
      queue->queuedWeight_ = 0;
    }
    // This thread looks for the next job itself, the queue's own among them.
    if (--queue->running_ == 0 && queue->jobs_.empty()) queue->changed_.notify_all();
    if (!dropped.empty()) {
      lock.unlock();
      dropped.clear();
      lock.lock();
    }
  }
}

bool ThreadPool::runnable() const {
  return std::any_of(queues_.begin(), queues_.end(), [](const Workers* queue) {
    return !queue->jobs_.empty() && queue->running_ < queue->maxRunning_;
  });
}

Workers::Workers(std::size_t threads, std::size_t maxWeight)
    : own_(std::make_unique<ThreadPool>(threads)),
      pool_(*own_),
      maxRunning_(std::max<std::size_t>(threads, 1)),
      maxWeight_(maxWeight) {
  std::lock_guard<std::mutex> lock(pool_.mutex_);
  pool_.queues_.push_back(this);
}

Workers::Workers(ThreadPool& pool, std::size_t maxRunning, std::size_t maxWeight)
    : pool_(pool), maxRunning_(std::max<std::size_t>(maxRunning, 1)), maxWeight_(maxWeight) {
  std::lock_guard<std::mutex> lock(pool_.mutex_);
  pool_.queues_.push_back(this);
}

Workers::~Workers() {
  try {
    finish();
  } catch (...) {  // the giving thread is already leaving with an exception of its own
  }
  std::lock_guard<std::mutex> lock(pool_.mutex_);
  pool_.queues_.erase(std::find(pool_.queues_.begin(), pool_.queues_.end(), this));
}

void Workers::give(std::function<void()> job, std::size_t weight) {
  if (pool_.threads_.empty()) return job();
  std::unique_lock<std::mutex> lock(pool_.mutex_);
  changed_.wait(lock, [this] { return failure_ || jobs_.empty() || queuedWeight_ < maxWeight_; });
  rethrowFailure();
  queuedWeight_ += weight;
  jobs_.emplace_back(std::move(job), weight);
  // At its bound, a thread that ends one of its jobs takes this one.
  if (running_ < maxRunning_) pool_.wakeOne();
}

void Workers::finish() {
  std::unique_lock<std::mutex> lock(pool_.mutex_);
  changed_.wait(lock, [this] { return jobs_.empty() && running_ == 0; });
  rethrowFailure();
}

void Workers::rethrowFailure() {
  if (!failure_) return;
  std::exception_ptr failure = std::exchange(failure_, nullptr);
  std::rethrow_exception(failure);
}
