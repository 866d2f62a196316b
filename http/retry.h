// When an answer is worth asking for again, and how long to wait first.
#pragma once

#include <chrono>
#include <ctime>
#include <string>
#include <string_view>

#include "http/fetch.h"

// Answers a server gives when it may well answer the next time: 408, 429, 500, 502, 503, 504.
bool isTransientStatus(int status);

// A Retry-After value: delta seconds or an HTTP date (IMF-fixdate), relative to `now`, at most
// 60 s; negative when the value is neither.
std::chrono::milliseconds retryAfterDelay(const std::string& value, std::time_t now);

// The wait before retry round `round` (1, 2, 3, ...): about 0.5, 1, 2, ... s, never more than
// 60 s, with up to a tenth more at random so that clients do not come back in step. Safe to call
// from several threads at once.
std::chrono::milliseconds backoffDelay(int round);

// The wait before retry round `round`: what the server asked for (a Retry-After delay, negative
// when it gave none) wins over our own guess.
std::chrono::milliseconds retryWait(std::chrono::milliseconds asked, int round);

struct RetryDecision {
  bool retry = false;
  std::chrono::milliseconds wait{0};  // before it is asked again
};

// Whether a fetch that failed as `failure` says (null: it did not fail) is asked again in retry
// round `round` (1, 2, ...) with `method`, and after what wait: the server's Retry-After when it
// gave one, else backoffDelay(round). Asked again: a refused connection (nothing was sent) for any
// method; a GET after a transient status or a reset; a POST only after 429 or 503, which say the
// server did not act on it (after a 500 or a reset it may have). Never an answer cut short: the
// batch asked for that file again alone as often as its retries allow.
RetryDecision retryDecision(const FetchFailure* failure, std::string_view method, int round);
