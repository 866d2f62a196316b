#include "app/progress_line.h"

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
  std::snprintf(text, sizeof text, "%s %zu/%zu  %.1f MB  %.1f MB/s", label.c_str(), done, total,
                megabytes, seconds > 0 ? megabytes / seconds : 0.0);
  return text;
}

ProgressLine::ProgressLine(std::string label)
    : label_(std::move(label)), enabled_(isatty(STDERR_FILENO)) {}

ProgressLine::~ProgressLine() {
  if (!started_) return;
  show(true);
  std::cerr << "\r\033[K" << std::flush;
}

FetchProgress ProgressLine::callback() {
  if (!enabled_) return {};
  return [this](std::size_t done, std::size_t total, std::uint64_t bytes) {
    if (!started_) start_ = shown_ = std::chrono::steady_clock::now();
    started_ = true;
    done_ = done;
    total_ = total;
    bytes_ = bytes;
    show(false);
  };
}

void ProgressLine::show(bool force) {
  auto now = std::chrono::steady_clock::now();
  if (!force && now - shown_ < kInterval) return;
  shown_ = now;
  double seconds = std::chrono::duration<double>(now - start_).count();
  std::cerr << "\r" << progressText(label_, done_, total_, bytes_, seconds) << "\033[K"
            << std::flush;
}
