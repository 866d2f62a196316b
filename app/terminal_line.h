// A line on standard error drawn again in place ("\r", the text, erase to its end), at most ten
// times a second unless asked at once, when standard error is a terminal; nothing otherwise.
#pragma once

#include <chrono>
#include <string>

class TerminalLine {
 public:
  // Drawn only when `wanted` and standard error is a terminal.
  explicit TerminalLine(bool wanted);

  bool enabled() const { return enabled_; }
  // Whether a draw is due: a tenth of a second since the last one, or `force`.
  bool due(bool force) const;
  void draw(const std::string& text);
  // Erases the line, when anything is drawn.
  void clear();
  // Clears the line and draws nothing from now on.
  void disable();

 private:
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point drawn_;  // the first draw waits a tenth of a second too
};
