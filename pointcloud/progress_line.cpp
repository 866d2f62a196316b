/*
 * Formats download progress and redraws it over one terminal line, at most about every 100 ms. The
 * callback and the destructor both go through show, which stores the latest counts even when it
 * skips drawing, so the forced final draw has them.
 */
#include "pointcloud/progress_line.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace {

constexpr auto kInterval = std::chrono::milliseconds(100);

}  // namespace

std::string progressText(const std::string& label, std::size_t done, std::size_t total,
                         std::uint64_t bytes, double seconds) {
  char text[160];
  double megabytes = static_cast<double>(bytes) / 1e6;
  // Text beyond 159 characters is cut, and zero elapsed time gives a rate of 0.0.
  std::snprintf(text, sizeof text, "%s %zu/%zu  %.1f MB  %.1f MB/s", label.c_str(), done, total,
                megabytes, seconds > 0 ? megabytes / seconds : 0.0);
  return text;
}

ProgressLine::ProgressLine(std::string label, std::size_t total)
    : label_(std::move(label)),
      total_(total),
      enabled_(total > 0 && isatty(STDERR_FILENO)),
      start_(std::chrono::steady_clock::now()),
      shown_(start_) {}

ProgressLine::~ProgressLine() {
  if (!enabled_) return;
  show(done_, bytes_, true);
  std::cerr << "\r\033[K" << std::flush;
}

std::function<void(std::size_t, std::uint64_t)> ProgressLine::callback() {
  if (!enabled_) return {};
  // Captures this, so the callback must not be called once the ProgressLine is destroyed.
  return [this](std::size_t done, std::uint64_t bytes) { show(done, bytes, false); };
}

void ProgressLine::show(std::size_t done, std::uint64_t bytes, bool force) {
  done_ = done;
  bytes_ = bytes;
  auto now = std::chrono::steady_clock::now();
  if (!force && now - shown_ < kInterval) return;
  shown_ = now;
  double seconds = std::chrono::duration<double>(now - start_).count();
  // Erasing after the text removes the tail of a longer earlier line.
  std::cerr << "\r" << progressText(label_, done, total_, bytes, seconds) << "\033[K" << std::flush;
}
