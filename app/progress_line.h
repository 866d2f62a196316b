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
  std::size_t done_ = 0, total_ = 0;
  std::uint64_t bytes_ = 0;
};

// The line's text, e.g. "points 120/2000  14.2 MB  38.5 MB/s".
std::string progressText(const std::string& label, std::size_t done, std::size_t total,
                         std::uint64_t bytes, double seconds);
