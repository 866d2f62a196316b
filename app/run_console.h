// Standard output and standard error of a run over many collections: whole blocks of lines from
// several threads, one at a time, and on a terminal one progress line for the run beneath them
// ("collections 3/50  files 210/1400  14.2 MB  38.5 MB/s  9 s left").
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "app/progress_line.h"
#include "app/report.h"
#include "app/terminal_line.h"

// The progress line's text: collections done (of the total, when known), files done (stored,
// given up or there before) of those the collections known so far hold (when any is known),
// bytes, the rate (none while negative), and once a collection is done and the total is known
// the time left at the pace of those done in `seconds`.
std::string runProgressText(std::size_t collectionsDone, long long total, std::size_t files,
                            std::size_t filesKnown, std::uint64_t bytes, double seconds,
                            double rate);

class RunConsole {
 public:
  // The progress line only when `wanted` and standard error is a terminal.
  RunConsole(bool wanted, long long total);

  // Prints the report's lines (the progress line cleared first, drawn again after).
  void print(Report& report);
  // Prints one line on standard error, the same way.
  void error(const std::string& line);
  // A collection is done.
  void collectionDone();
  // Whether the progress line is drawn at all: nothing need be told otherwise.
  bool wanted() const { return wanted_; }
  // Files done (stored, given up or there before), and body bytes, since the last call (from any
  // thread).
  void arrived(std::size_t files, std::uint64_t bytes);
  // A collection's files are known: that many more to be done.
  void known(std::size_t files);
  // Clears the progress line, and holds the console until the process ends: for the last words.
  std::unique_lock<std::mutex> end();

 private:
  void draw(bool force);  // with the lock held

  std::mutex mutex_;  // guards everything below but wanted_
  TerminalLine line_;
  const bool wanted_;  // line_ was enabled at the start
  long long total_;
  std::chrono::steady_clock::time_point start_;
  std::size_t collections_ = 0;
  std::size_t files_ = 0;
  std::size_t filesKnown_ = 0;
  std::uint64_t bytes_ = 0;
  RecentRate rate_;
};
