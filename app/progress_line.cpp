/*
 * Turns the counts a fetch reports into one line of text and keeps it drawn while the fetch runs.
 * The callback stores each status and calls show, which, when a drawing is due, feeds the byte
 * count to the recent rate and composes the text from both. A rate not yet known travels as -1 and
 * is left out of the text. The callback points at its ProgressLine, which must outlive it.
 */
#include "app/progress_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

std::string sizeText(double bytes) {
  char text[32];
  if (bytes < 1e3)
    std::snprintf(text, sizeof text, "%.0f B", bytes);
  else if (bytes < 1e6)
    std::snprintf(text, sizeof text, "%.0f KB", bytes / 1e3);
  else if (bytes < 1e9)
    std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
  else
    std::snprintf(text, sizeof text, "%.2f GB", bytes / 1e9);
  return text;
}

// Rounded up, so a wait is not understated: 130 seconds left read "3 min left".
std::string timeLeftText(double left) {
  char text[40];
  if (left < 100)
    std::snprintf(text, sizeof text, "  %.0f s left", std::ceil(left));
  else
    std::snprintf(text, sizeof text, "  %.0f min left", std::ceil(left / 60));
  return text;
}

std::string rateText(double rate) { return rate < 0 ? "" : "  " + sizeText(rate) + "/s"; }

// Bytes per second since the oldest kept sample, -1 until it can be told. With samples at 0, 1, 2,
// 3 and 4 seconds, the call at 4 drops the one at 0 and measures from 1.
double RecentRate::rate(double seconds, std::uint64_t bytes) {
  constexpr double kFirstAfter = 0.5, kWindow = 3, kSpacing = 0.1;
  if (samples_.empty() || seconds - samples_.back().first >= kSpacing)
    samples_.emplace_back(seconds, bytes);
  // The oldest kept stands at or before the window's start, so that the window is full.
  while (samples_.size() > 2 && samples_[1].first <= seconds - kWindow) samples_.pop_front();
  const auto& [since, before] = samples_.front();
  if (seconds < kFirstAfter || seconds <= since) return -1;
  // The min keeps the unsigned difference from wrapping when the count has fallen; the rate is
  // then 0.
  return static_cast<double>(bytes - std::min(bytes, before)) / (seconds - since);
}

namespace {

// The time the files left will take: where answers announced their lengths, their mean length
// for each file left at the recent rate; else at the pace the fetched files came. "" until it can
// be told.
std::string filesLeftText(const FetchStatus& status, double seconds, double rate) {
  // Files already present took no fetching and would make the pace look too fast.
  const std::size_t fetched = status.done - std::min(status.done, status.present);
  if (status.done >= status.total) return "";
  const double left = static_cast<double>(status.total - status.done);
  // Ten files left, 20 MB announced for five and 2 MB/s give 20 seconds.
  if (status.announcedFiles > 0 && rate > 0)
    return timeLeftText(left * static_cast<double>(status.announcedBytes) /
                        static_cast<double>(status.announcedFiles) / rate);
  if (fetched == 0 || seconds <= 0) return "";
  return timeLeftText(left * seconds / static_cast<double>(fetched));
}

}  // namespace

std::string progressText(const std::vector<std::string>& labels, const FetchStatus& status,
                         double seconds, double rate) {
  std::string text;
  for (std::size_t kind = 0; kind < labels.size() && kind < status.totalByKind.size(); ++kind) {
    if (status.totalByKind[kind] == 0) continue;
    const std::size_t done = kind < status.doneByKind.size() ? status.doneByKind[kind] : 0;
    text += labels[kind] + " " + std::to_string(done) + "/" +
            std::to_string(status.totalByKind[kind]) + "  ";
  }
  if (status.total > 0)
    text += std::to_string(std::min(status.done, status.total) * 100 / status.total) + "%  ";
  text += sizeText(static_cast<double>(status.bytes)) + rateText(rate);
  text += filesLeftText(status, seconds, rate);
  char figures[160];
  if (status.waitSeconds > 0) {
    std::snprintf(figures, sizeof figures, "  waiting %.1f s to retry %zu", status.waitSeconds,
                  status.retrying);
    text += figures;
  }
  return text;
}

ProgressLine::ProgressLine(std::vector<std::string> labels, bool wanted)
    : labels_(std::move(labels)), line_(wanted) {}

// Draws the last status even when none is due, then clears the line; without a status there is
// nothing to clear.
ProgressLine::~ProgressLine() {
  if (!started_) return;
  show(true);
  line_.clear();
}

FetchProgress ProgressLine::callback() {
  if (!line_.enabled()) return {};
  return [this](const FetchStatus& status) {
    // Time counts from the first status, not from construction.
    if (!started_) start_ = std::chrono::steady_clock::now();
    started_ = true;
    status_ = status;
    show(status.waitSeconds > 0);  // a wait is shown at once: the line is about to stand still
  };
}

void ProgressLine::show(bool force) {
  // A skipped drawing takes no rate sample either.
  if (!line_.due(force)) return;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  line_.draw(progressText(labels_, status_, seconds, rate_.rate(seconds, status_.bytes)));
}
