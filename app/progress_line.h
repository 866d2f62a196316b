// One line on standard error, rewritten in place while files download ("points 120/2000
// thumbs 40/300  7%  14.2 MB  38.5 MB/s  9 s left"), when standard error is a terminal; nothing
// otherwise.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "app/terminal_line.h"
#include "http/batch.h"

// The rate a progress line shows: none until half a second has passed (the first answers of a
// pipeline arrive at once and would say gigabytes a second), then the bytes of about the last
// three seconds over their time. Keeps a sample a tenth of a second at most.
class RecentRate {
 public:
  // `bytes` in all at `seconds` since the line started; the rate in bytes a second, or -1 while
  // there is none to tell.
  double rate(double seconds, std::uint64_t bytes);

 private:
  std::deque<std::pair<double, std::uint64_t>> samples_;  // (seconds, bytes), oldest first
};

class ProgressLine {
 public:
  // One label per kind of file (FetchRequest::kind); nothing is shown unless `wanted`.
  explicit ProgressLine(std::vector<std::string> labels, bool wanted = true);
  ~ProgressLine();  // shows the last state, then clears the line, if anything was shown
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // A progress callback for fetchFiles that updates this line; empty when not on a terminal.
  FetchProgress callback();

 private:
  void show(bool force);

  std::vector<std::string> labels_;
  TerminalLine line_;
  bool started_ = false;
  std::chrono::steady_clock::time_point start_;
  FetchStatus status_;
  RecentRate rate_;
};

// The line's text, e.g. "points 120/2000  thumbs 40/300  7%  14.2 MB  38.5 MB/s  9 s left"
// (kinds without files left out; the share of the files done; sizes and rates in the unit that
// fits them, no rate while `rate` is negative; the time left: where answers announced their
// lengths, the files left at their mean length at `rate`, else once a file has been fetched at
// the pace the fetched ones came in `seconds`), and while it waits to retry
// "...  waiting 1.0 s to retry 10".
std::string progressText(const std::vector<std::string>& labels, const FetchStatus& status,
                         double seconds, double rate);
// "  38.5 MB/s" for a rate of bytes a second, "" for a negative one.
std::string rateText(double rate);

// A size in the unit that fits it: "640 B", "40 KB", "14.2 MB", "1.25 GB".
std::string sizeText(double bytes);
// "  9 s left", "  12 min left": `left` seconds, rounded up.
std::string timeLeftText(double left);
