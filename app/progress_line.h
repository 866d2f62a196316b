// One line on standard error, rewritten in place while files download ("points 120/2000
// thumbs 40/300  14.2 MB  38.5 MB/s  9 s left"), when standard error is a terminal; nothing
// otherwise.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "app/terminal_line.h"
#include "http/batch.h"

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
};

// The line's text, e.g. "points 120/2000  thumbs 40/300  14.2 MB  38.5 MB/s  9 s left" (kinds
// without files left out; sizes and rates in the unit that fits them; the time left once a file
// has been fetched, at the rate the fetched ones came), and while it waits to retry
// "...  waiting 1.0 s to retry 10".
std::string progressText(const std::vector<std::string>& labels, const FetchStatus& status,
                         double seconds);

// A size in the unit that fits it: "640 B", "40 KB", "14.2 MB", "1.25 GB".
std::string sizeText(double bytes);
// "  9 s left", "  12 min left": `left` seconds, rounded up.
std::string timeLeftText(double left);
