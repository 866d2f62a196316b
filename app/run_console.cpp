#include "app/run_console.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <iostream>

#include "app/progress_line.h"

namespace {

constexpr auto kInterval = std::chrono::milliseconds(100);

}  // namespace

std::string runProgressText(std::size_t collectionsDone, long long total, std::size_t files,
                            std::uint64_t bytes, double seconds) {
  std::string text = "collections " + std::to_string(collectionsDone);
  if (total >= 0) text += "/" + std::to_string(total);
  text += "  files " + std::to_string(files) + "  " + sizeText(static_cast<double>(bytes)) + "  " +
          sizeText(seconds > 0 ? static_cast<double>(bytes) / seconds : 0.0) + "/s";
  if (total >= 0 && collectionsDone > 0 && static_cast<long long>(collectionsDone) < total &&
      seconds > 0)
    text += timeLeftText(static_cast<double>(total - static_cast<long long>(collectionsDone)) *
                         seconds / static_cast<double>(collectionsDone));
  return text;
}

RunConsole::RunConsole(bool wanted, long long total)
    : enabled_(wanted && isatty(STDERR_FILENO)),
      total_(total),
      start_(std::chrono::steady_clock::now()),
      drawn_(start_) {}

void RunConsole::print(Report& report) {
  std::lock_guard<std::mutex> lock(mutex_);
  clear();
  report.print();
  draw(true);
}

void RunConsole::error(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  clear();
  std::cerr << line << std::endl;
  draw(true);
}

void RunConsole::collectionDone() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++collections_;
  draw(true);
}

void RunConsole::arrived(std::size_t files, std::uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  files_ += files;
  bytes_ += bytes;
  draw(false);
}

std::unique_lock<std::mutex> RunConsole::end() {
  std::unique_lock<std::mutex> lock(mutex_);
  clear();
  enabled_ = false;
  return lock;
}

void RunConsole::draw(bool force) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - drawn_ < kInterval) return;
  drawn_ = now;
  shown_ = true;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  std::cerr << "\r" << runProgressText(collections_, total_, files_, bytes_, seconds) << "\033[K"
            << std::flush;
}

void RunConsole::clear() {
  if (!shown_) return;
  std::cerr << "\r\033[K" << std::flush;
  shown_ = false;
}
