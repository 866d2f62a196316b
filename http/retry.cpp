#include "http/retry.h"

#include <algorithm>
#include <cctype>
#include <random>

namespace {

constexpr std::chrono::milliseconds kLongestWait{60000};

}  // namespace

bool isTransientStatus(int status) {
  return status == 408 || status == 429 || status == 500 || status == 502 || status == 503 ||
         status == 504;
}

std::chrono::milliseconds retryAfterDelay(const std::string& value, std::time_t now) {
  using std::chrono::milliseconds;
  if (!value.empty() && value.size() <= 9 &&
      std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c); }))
    return std::min(milliseconds(std::stoll(value) * 1000), kLongestWait);
  if (value.empty()) return milliseconds(-1);  // almost every answer: no strptime for it
  std::tm date{};
  const char* end = strptime(value.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &date);
  if (!end || *end != '\0') return milliseconds(-1);
  const std::time_t when = timegm(&date);
  return std::clamp(milliseconds((when - now) * 1000), milliseconds(0), kLongestWait);
}

std::chrono::milliseconds retryWait(std::chrono::milliseconds asked, int round) {
  return asked.count() >= 0 ? asked : backoffDelay(round);
}

std::chrono::milliseconds backoffDelay(int round) {
  // One generator per thread: the archive run's lanes, and the threads a batch serves its origins
  // on, draw their waits at once, and one engine's state would be written by them together.
  thread_local std::mt19937 generator(std::random_device{}());
  const long long base = 500LL << std::min(round - 1, 7);
  const long long jitter = std::uniform_int_distribution<long long>(0, base / 10)(generator);
  return std::min(std::chrono::milliseconds(base + jitter), kLongestWait);
}

RetryDecision retryDecision(const FetchFailure* failure, std::string_view method, int round) {
  if (!failure) return {};
  const FetchFailure& result = *failure;
  const bool get = method == "GET";
  bool again = false;
  switch (result.by) {
    case FailedBy::refused:
      again = true;
      break;
    case FailedBy::reset:
      again = get;
      break;
    case FailedBy::answer:
      again = get ? isTransientStatus(result.httpStatus)
                  : result.httpStatus == 429 || result.httpStatus == 503;
      break;
    case FailedBy::cut:
    case FailedBy::other:
      break;
  }
  if (!again) return {};
  return {true, retryWait(result.retryAfter, round)};
}
