#include "app/report.h"

#include <iostream>

void Report::out(const std::string& line) {
  if (!quiet_) write(false, line);
}

void Report::err(const std::string& line) {
  const std::size_t size = collection_.size();
  const bool named =
      collection_.empty() || (line.compare(0, size, collection_) == 0 && line.size() > size &&
                              (line[size] == '/' || line[size] == ':'));
  write(true, named ? line : collection_ + ": " + line);
}

void Report::info(const std::string& line) {
  if (!quiet_) write(true, line);
}

namespace {

// The line and its line feed in one write, then flushed: standard error writes each piece it is
// given at once, and a run of one collection may say a million lines.
void say(bool error, const std::string& line) {
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line).push_back('\n');
  std::ostream& stream = error ? std::cerr : std::cout;
  stream.write(text.data(), static_cast<std::streamsize>(text.size()));
  stream.flush();
}

}  // namespace

void Report::write(bool error, const std::string& line) {
  if (held_)
    lines_.emplace_back(error, line);
  else
    say(error, line);
}

void Report::print() {
  for (const auto& [error, line] : lines_) say(error, line);
  lines_.clear();
}
