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

void Report::write(bool error, const std::string& line) {
  if (held_)
    lines_.emplace_back(error, line);
  else
    (error ? std::cerr : std::cout) << line << std::endl;
}

void Report::print() {
  for (const auto& [error, line] : lines_) (error ? std::cerr : std::cout) << line << std::endl;
  lines_.clear();
}
