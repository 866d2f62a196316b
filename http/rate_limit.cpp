#include "http/rate_limit.h"

#include <algorithm>
#include <cmath>
#include <thread>

using Clock = std::chrono::steady_clock;

double bucketCapacity(std::uint64_t bytesPerSecond) {
  return std::max(1460.0, static_cast<double>(bytesPerSecond) / 10);
}

void refill(TokenBucket& bucket, std::uint64_t bytesPerSecond, Clock::time_point now) {
  if (now <= bucket.last) return;
  const double seconds = std::chrono::duration<double>(now - bucket.last).count();
  bucket.tokens = std::min(bucketCapacity(bytesPerSecond),
                           bucket.tokens + seconds * static_cast<double>(bytesPerSecond));
  bucket.last = now;
}

std::chrono::microseconds waitForByte(const TokenBucket& bucket, std::uint64_t bytesPerSecond) {
  if (bucket.tokens >= 1) return std::chrono::microseconds(0);
  const double seconds = (1 - bucket.tokens) / static_cast<double>(bytesPerSecond);
  return std::chrono::microseconds(static_cast<long long>(std::ceil(seconds * 1e6)));
}

RateLimit::RateLimit(std::uint64_t bytesPerSecond) : bytesPerSecond_(bytesPerSecond) {
  // Empty at the start: over any stretch of the run, no more than the rate has been read.
  bucket_.last = Clock::now();
}

std::size_t RateLimit::take(std::size_t wanted, Clock::duration& waited) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    refill(bucket_, bytesPerSecond_, Clock::now());
    const std::chrono::microseconds wait = waitForByte(bucket_, bytesPerSecond_);
    if (wait.count() == 0) break;
    // Waited for without the lock: the others may give back meanwhile.
    lock.unlock();
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(wait);
    waited += Clock::now() - start;
    lock.lock();
  }
  const std::size_t granted =
      std::min(wanted, static_cast<std::size_t>(std::max(1.0, std::floor(bucket_.tokens))));
  bucket_.tokens -= static_cast<double>(granted);
  return granted;
}

void RateLimit::giveBack(std::size_t unused) {
  std::lock_guard<std::mutex> lock(mutex_);
  bucket_.tokens += static_cast<double>(unused);
}
