/*
 * Turns events into JSON lines and appends them to one descriptor, either a file opened here or
 * standard error. A line is built in full before the mutex is taken, so threads wait for each
 * other only while writing.
 */
#include "app/run_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/json/serialize.hpp>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>

std::string utcTime(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  // What the whole seconds leave over, printed with three digits: 7 ms becomes ".007Z".
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                          when - std::chrono::system_clock::from_time_t(seconds))
                          .count();
  // gmtime_r fills this local struct instead of a shared one, which matters because threads format
  // their times without the lock.
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03dZ", static_cast<int>(millis));
  return std::string(text) + fraction;
}

std::string logLine(std::chrono::system_clock::time_point when, const std::string& event,
                    const boost::json::object& fields) {
  boost::json::object line;
  line["time"] = utcTime(when);
  line["event"] = event;
  // Assigned by key, so a field called "time" or "event" would replace the value set above.
  for (const auto& field : fields) line[field.key()] = field.value();
  return boost::json::serialize(line) + "\n";
}

// For "-" the descriptor stays that of standard error, and `own_` being false keeps the destructor
// from closing it.
RunLog::RunLog(const std::string& path) : descriptor_(STDERR_FILENO), own_(path != "-") {
  if (!own_) return;
  descriptor_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (descriptor_ < 0)
    throw std::runtime_error(path + ": cannot write the log: " + std::strerror(errno));
}

RunLog::~RunLog() {
  if (own_) ::close(descriptor_);
}

void RunLog::write(const std::string& event, const boost::json::object& fields) {
  // The time is taken before the lock, so lines from different threads may stand slightly out of
  // time order.
  const std::string line = logLine(std::chrono::system_clock::now(), event, fields);
  std::lock_guard<std::mutex> lock(mutex_);
  // A write may take only part of the line; the loop goes on from there, still under the lock, and
  // repeats a call that a signal interrupted.
  for (std::size_t done = 0; done < line.size();) {
    const ssize_t n = ::write(descriptor_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}
