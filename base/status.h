// How the libraries report: a status for an operation, a file error for each file a step could
// not put on disk as the run needs it. Only the program prints them.
#pragma once

#include <string>
#include <utility>

// Ok, or the one line that says what failed and where; the caller must look at it.
struct [[nodiscard]] Status {
  Status() = default;  // ok
  explicit Status(std::string error) : error(std::move(error)) {}

  std::string error;  // empty when ok
  bool ok() const { return error.empty(); }
};

struct FileError {
  std::string path;    // as the user sees it: "<identifier>/bin/points_0_3.bin"
  std::string reason;  // "HTTP 404 Not Found from http://…"
  std::string url;     // where it was fetched from, when it was
};
