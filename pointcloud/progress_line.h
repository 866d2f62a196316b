// One line on standard error, rewritten in place while files download ("points 120/2000
// 14.2 MB  38.5 MB/s"), when standard error is a terminal; nothing otherwise.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "http/batch.h"

class ProgressLine {
 public:
  ProgressLine(std::string label, std::size_t total);
  ~ProgressLine();  // shows the last state, then clears the line
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // A callback for FetchOptions::progress that updates this line; empty when not on a terminal.
  std::function<void(std::size_t, std::uint64_t)> callback();

 private:
  void show(std::size_t done, std::uint64_t bytes, bool force);

  std::string label_;
  std::size_t total_;
  bool enabled_;
  std::chrono::steady_clock::time_point start_, shown_;
  std::size_t done_ = 0;
  std::uint64_t bytes_ = 0;
};

// The line's text, e.g. "points 120/2000  14.2 MB  38.5 MB/s".
std::string progressText(const std::string& label, std::size_t done, std::size_t total,
                         std::uint64_t bytes, double seconds);
