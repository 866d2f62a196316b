/*
 * Keeps the running counts of a fetch and hands them to the progress callback. Each update takes
 * the mutex, and those that report call the callback with it still held, so calls never overlap
 * and the callback must not call back into the tally.
 */
#include <algorithm>

#include "http/fetch.h"

FetchTally::FetchTally(const FetchProgress& progress, const std::vector<FetchRequest>& requests,
                       const std::vector<std::size_t>& presentByKind)
    : progress_(progress) {
  std::vector<std::size_t>& totals = status_.totalByKind;
  totals = presentByKind;
  // With presentByKind {2} and two requests of kind 1, totals become {2, 2}, doneByKind {2, 0},
  // total 4 and done 2.
  for (const FetchRequest& request : requests) {
    totals.resize(std::max<std::size_t>(totals.size(), request.group->kind + 1));
    ++totals[request.group->kind];
  }
  status_.doneByKind = presentByKind;
  status_.doneByKind.resize(totals.size());
  for (std::size_t present : presentByKind) status_.present += present;
  status_.total = requests.size() + status_.present;
  status_.done = status_.present;
}

void FetchTally::fileDone(std::size_t kind, std::size_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  status_.done += count;
  status_.doneByKind.resize(std::max(status_.doneByKind.size(), kind + 1));
  status_.doneByKind[kind] += count;
  report();
}

void FetchTally::bodyBytes(std::size_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  status_.bytes += count;
  report();
}

void FetchTally::announced(std::uint64_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++status_.announcedFiles;
  status_.announcedBytes += length;
}

void FetchTally::waitToRetry(const std::vector<FetchRequest>& again,
                             std::chrono::milliseconds wait) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Files to be retried were already counted by fileDone; they are taken back here, or the second
  // attempt would count them twice. Uncounted ones would wrap these unsigned counts.
  status_.done -= again.size();
  for (const FetchRequest& request : again) --status_.doneByKind[request.group->kind];
  status_.waitSeconds = std::chrono::duration<double>(wait).count();
  status_.retrying = again.size();
  report();
}

void FetchTally::retryBegins() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Nothing is reported here: the cleared wait goes out with the next report.
  status_.waitSeconds = 0;
  status_.retrying = 0;
}

void FetchTally::report() const {
  if (progress_) progress_(status_);
}
