/*
 * Redraws one line in place on standard error. The interval is kept by due() alone: draw() does
 * not check it, so callers ask first. shown_ tells clear() whether there is a line to erase, which
 * keeps it silent otherwise.
 */
#include "app/terminal_line.h"

#include <unistd.h>

#include <iostream>

namespace {

constexpr auto kInterval = std::chrono::milliseconds(100);

}  // namespace

TerminalLine::TerminalLine(bool wanted)
    : enabled_(wanted && isatty(STDERR_FILENO)), drawn_(std::chrono::steady_clock::now()) {}

bool TerminalLine::due(bool force) const {
  return enabled_ && (force || std::chrono::steady_clock::now() - drawn_ >= kInterval);
}

void TerminalLine::draw(const std::string& text) {
  if (!enabled_) return;
  drawn_ = std::chrono::steady_clock::now();
  shown_ = true;
  std::cerr << "\r" << text << "\033[K" << std::flush;
}

void TerminalLine::clear() {
  if (!shown_) return;
  std::cerr << "\r\033[K" << std::flush;
  shown_ = false;
}

void TerminalLine::disable() {
  clear();
  enabled_ = false;
}
