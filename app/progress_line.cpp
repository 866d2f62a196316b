#include "app/progress_line.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace {

constexpr auto kInterval = std::chrono::milliseconds(100);

}  // namespace

std::string progressText(const std::vector<std::string>& labels, const FetchStatus& status,
                         double seconds) {
  std::string text;
  for (std::size_t kind = 0; kind < labels.size() && kind < status.totalByKind.size(); ++kind) {
    if (status.totalByKind[kind] == 0) continue;
    const std::size_t done = kind < status.doneByKind.size() ? status.doneByKind[kind] : 0;
    text += labels[kind] + " " + std::to_string(done) + "/" +
            std::to_string(status.totalByKind[kind]) + "  ";
  }
  char figures[160];
  double megabytes = static_cast<double>(status.bytes) / 1e6;
  std::snprintf(figures, sizeof figures, "%.1f MB  %.1f MB/s", megabytes,
                seconds > 0 ? megabytes / seconds : 0.0);
  text += figures;
  if (status.waitSeconds > 0) {
    std::snprintf(figures, sizeof figures, "  waiting %.1f s to retry %zu", status.waitSeconds,
                  status.retrying);
    text += figures;
  }
  return text;
}

ProgressLine::ProgressLine(std::vector<std::string> labels)
    : labels_(std::move(labels)), enabled_(isatty(STDERR_FILENO)) {}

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
  std::cerr << "\r" << progressText(labels_, status_, seconds) << "\033[K" << std::flush;
}
