// The record of a run for scripts (--log FILE, "-" for standard error): one JSON object a line,
// each with its UTC time and what happened, for jq. Each line goes out whole in one write as it
// happens, so that a run killed at any moment leaves whole lines only.
#pragma once

#include <boost/json/object.hpp>
#include <chrono>
#include <mutex>
#include <string>

// "2026-12-26T09:40:12.123Z": UTC, to the millisecond.
std::string utcTime(std::chrono::system_clock::time_point when);

// {"time":"…","event":"<event>", then the fields in their order}, and a line feed.
std::string logLine(std::chrono::system_clock::time_point when, const std::string& event,
                    const boost::json::object& fields);

// May be written from any thread: the lines of threads writing at once never interleave.
class RunLog {
 public:
  // Opens the file, emptied, or standard error for "-". Throws std::runtime_error naming the file
  // when it cannot be opened.
  explicit RunLog(const std::string& path);
  ~RunLog();
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  // Writes the event's line, now. A failing write (a full disk) is dropped: the log never stops the
  // run that it records.
  void write(const std::string& event, const boost::json::object& fields);

 private:
  std::mutex mutex_;
  int descriptor_;
  bool own_;  // opened here, closed here
};
