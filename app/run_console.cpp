/*
 * Shares the terminal between blocks of lines from several threads and one progress line beneath
 * them. Each call that prints or counts takes the same mutex, updates its counters or clears the
 * line and prints, then redraws before letting go. Printing forces the redraw because the line was
 * just cleared, while arriving files leave it to the line whether one is due.
 */
#include "app/run_console.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "app/progress_line.h"

std::string runProgressText(std::size_t collectionsDone, long long total, std::size_t files,
                            std::size_t filesKnown, std::uint64_t bytes, double seconds,
                            double rate) {
  std::string text = "collections " + std::to_string(collectionsDone);
  if (total >= 0) text += "/" + std::to_string(total);
  text += "  files " + std::to_string(files);
  // The larger of the two keeps the count from passing its total: 12 files done with 10 known
  // shows 12/12.
  if (filesKnown > 0) text += "/" + std::to_string(std::max(files, filesKnown));
  text += "  " + sizeText(static_cast<double>(bytes)) + rateText(rate);
  // With 10 of 50 done in 2 s, the 40 left take 40 * 2 / 10 = 8 s. Requiring one collection done
  // also avoids dividing by zero.
  if (total >= 0 && collectionsDone > 0 && static_cast<long long>(collectionsDone) < total &&
      seconds > 0)
    text += timeLeftText(static_cast<double>(total - static_cast<long long>(collectionsDone)) *
                         seconds / static_cast<double>(collectionsDone));
  return text;
}

RunConsole::RunConsole(bool wanted, long long total)
    : line_(wanted),
      wanted_(line_.enabled()),
      total_(total),
      start_(std::chrono::steady_clock::now()) {}

void RunConsole::print(Report& report) {
  std::lock_guard<std::mutex> lock(mutex_);
  line_.clear();
  report.print();
  draw(true);
}

void RunConsole::error(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  line_.clear();
  std::cerr << line << std::endl;
  draw(true);
}

void RunConsole::collectionDone() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++collections_;
  draw(true);
}

// The counts are added even when no redraw is due, so the next one drawn includes them.
void RunConsole::arrived(std::size_t files, std::uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  files_ += files;
  bytes_ += bytes;
  draw(false);
}

void RunConsole::known(std::size_t files) {
  std::lock_guard<std::mutex> lock(mutex_);
  filesKnown_ += files;
  draw(false);
}

// The lock moves to the caller, and other threads block in their next call for as long as it is
// kept. The holder must not call a locking method of this console itself, as the mutex is not
// recursive.
std::unique_lock<std::mutex> RunConsole::end() {
  std::unique_lock<std::mutex> lock(mutex_);
  line_.disable();
  return lock;
}

void RunConsole::draw(bool force) {
  // Returning here also skips the rate's sample, so samples are taken only when the line is drawn.
  if (!line_.due(force)) return;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  line_.draw(runProgressText(collections_, total_, files_, filesKnown_, bytes_, seconds,
                             rate_.rate(seconds, bytes_)));
}
