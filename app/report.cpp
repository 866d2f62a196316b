#include "app/report.h"

#include <iostream>

namespace {

// Held lines of one stream that follow each other are written in pieces of up to this size.
constexpr std::size_t kPieceBytes = 64 * 1024;

// The text (whole lines, each with its line feed) in one write, then flushed: standard error
// writes each piece it is given at once, and a run of one collection may say a million lines.
void say(bool error, const std::string& text) {
  std::ostream& stream = error ? std::cerr : std::cout;
  stream.write(text.data(), static_cast<std::streamsize>(text.size()));
  stream.flush();
}

std::string withLineFeed(const std::string& line) {
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line).push_back('\n');
  return text;
}

}  // namespace

void Report::out(const std::string& line) {
  if (!quiet_) write(false, line);
}

void Report::err(const std::string& line) { write(true, errorLine(line)); }

void Report::err(const std::vector<std::string>& lines) {
  if (held_) {
    for (const std::string& line : lines) lines_.emplace_back(true, errorLine(line));
    return;
  }
  std::string text;
  for (const std::string& line : lines) text.append(errorLine(line)).push_back('\n');
  if (!text.empty()) say(true, text);
}

std::string Report::errorLine(const std::string& line) const {
  const std::size_t size = collection_.size();
  const bool named =
      collection_.empty() || (line.compare(0, size, collection_) == 0 && line.size() > size &&
                              (line[size] == '/' || line[size] == ':'));
  return named ? line : collection_ + ": " + line;
}

void Report::info(const std::string& line) {
  if (!quiet_) write(true, line);
}

void Report::write(bool error, const std::string& line) {
  if (held_)
    lines_.emplace_back(error, line);
  else
    say(error, withLineFeed(line));
}

void Report::print() {
  std::string piece;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const auto& [error, line] = lines_[i];
    piece.append(line).push_back('\n');
    const bool last = i + 1 == lines_.size() || lines_[i + 1].first != error;
    if (last || piece.size() >= kPieceBytes) {
      say(error, piece);
      piece.clear();
    }
  }
  lines_.clear();
}
