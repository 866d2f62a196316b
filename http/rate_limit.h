// A bound on the bytes a second that every connection of a run reads together (--limit-rate): a
// token bucket that reads take from and that fills at the rate, so that the pipeline and the warm
// connections stay as they are and only the reads are paced; the sender's TCP window then slows
// the sender.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

// The bucket's state, apart from the clock and the lock, so that its rules can be tested as a
// table.
struct TokenBucket {
  double tokens = 0;  // bytes that may be read now
  std::chrono::steady_clock::time_point last;
};

// A tenth of a second's bytes at most wait in the bucket: after an idle moment the reads do not
// burst far beyond the rate. At least one segment, so that a low rate still reads whole packets.
double bucketCapacity(std::uint64_t bytesPerSecond);

// Fills the bucket for the time since it was last filled, up to its capacity.
void refill(TokenBucket& bucket, std::uint64_t bytesPerSecond,
            std::chrono::steady_clock::time_point now);

// How long until the bucket holds a whole byte (zero when it does).
std::chrono::microseconds waitForByte(const TokenBucket& bucket, std::uint64_t bytesPerSecond);

// Thread safe: the connections of every origin take from one limit.
class RateLimit {
 public:
  explicit RateLimit(std::uint64_t bytesPerSecond);
  RateLimit(const RateLimit&) = delete;
  RateLimit& operator=(const RateLimit&) = delete;

  // How many of `wanted` bytes (at least 1) may be read now, taken from the bucket, after waiting
  // while it was empty; the time waited is added to `waited`, so that the reader does not count
  // it as the server's silence.
  std::size_t take(std::size_t wanted, std::chrono::steady_clock::duration& waited);
  // What was taken and did not arrive goes back.
  void giveBack(std::size_t unused);

 private:
  const std::uint64_t bytesPerSecond_;
  std::mutex mutex_;
  TokenBucket bucket_;
};
