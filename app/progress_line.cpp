#include "app/progress_line.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace {

constexpr auto kInterval = std::chrono::milliseconds(100);

}  // namespace

std::string progressText(const std::string& label, const FetchStatus& status, double seconds) {
  char text[200];
  double megabytes = static_cast<double>(status.bytes) / 1e6;
  int length =
      std::snprintf(text, sizeof text, "%s %zu/%zu  %.1f MB  %.1f MB/s", label.c_str(), status.done,
                    status.total, megabytes, seconds > 0 ? megabytes / seconds : 0.0);
  if (status.waitSeconds > 0 && length > 0 && static_cast<std::size_t>(length) < sizeof text)
    std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length),
                  "  waiting %.1f s to retry %zu", status.waitSeconds, status.retrying);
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
  return [this](const FetchStatus& status) {
    if (!started_) start_ = shown_ = std::chrono::steady_clock::now();
    started_ = true;
    status_ = status;
    show(status.waitSeconds > 0);  // a wait is shown at once: the line is about to stand still
  };
}

void ProgressLine::show(bool force) {
  auto now = std::chrono::steady_clock::now();
  if (!force && now - shown_ < kInterval) return;
  shown_ = now;
  double seconds = std::chrono::duration<double>(now - start_).count();
  std::cerr << "\r" << progressText(label_, status_, seconds) << "\033[K" << std::flush;
}
