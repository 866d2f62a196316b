// One line on standard error, rewritten in place while files download ("points 120/2000
// 14.2 MB  38.5 MB/s"), when standard error is a terminal; nothing otherwise.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "http/batch.h"

class ProgressLine {
 public:
  explicit ProgressLine(std::string label);
  ~ProgressLine();  // shows the last state, then clears the line, if anything was shown
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // A progress callback for fetchFiles that updates this line; empty when not on a terminal.
  FetchProgress callback();

 private:
  void show(bool force);

  std::string label_;
  bool enabled_;
  bool started_ = false;
  std::chrono::steady_clock::time_point start_, shown_;
  FetchStatus status_;
};

// The line's text, e.g. "points 120/2000  14.2 MB  38.5 MB/s", and while it waits to retry
// "points 1990/2000  14.2 MB  38.5 MB/s  waiting 1.0 s to retry 10".
std::string progressText(const std::string& label, const FetchStatus& status, double seconds);
