// The lines that name files still missing: one a file, or with folding, one for the rest of the
// files that failed alike once ten of them have been named.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/status.h"

// Files named one by one for a cause before the rest of them fold into one line.
constexpr std::size_t kLinesPerCause = 10;

// The reason without the file's URL and its origin: what the files of one origin that failed
// alike have in common ("cannot connect: Connection refused", "HTTP 404 Not Found").
std::string causeOf(const FileError& file);

// Says "<path>: <reason>" for each file as it is added: a million of them are never held at
// once. With `fold`, after kLinesPerCause files of one origin and one cause the others are left
// out, and end() says how many ("… and 290 more thumbnails from 127.0.0.1:45080: cannot connect:
// Connection refused"), in the order the causes first came. `what` names the files in the plural
// ("thumbnails").
class FailureLines {
 public:
  using Say = std::function<void(const std::string& line)>;
  FailureLines(std::string what, bool fold, Say say)
      : what_(std::move(what)), fold_(fold), say_(std::move(say)) {}

  void add(const FileError& file);
  void end();  // the lines of the files folded, once all are added

 private:
  using Cause = std::pair<std::string, std::string>;  // origin, cause

  std::string what_;
  bool fold_;
  Say say_;
  std::map<Cause, std::size_t> named_;                 // files of each cause so far
  std::vector<std::pair<Cause, std::size_t>> folded_;  // files left out, in the causes' order
};
