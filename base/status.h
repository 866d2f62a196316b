// How the libraries report: a status for an operation, a file error for each file a step could
// not put on disk as the run needs it. Only the program prints them.
#pragma once

#include <string>
#include <utility>

// Ok, or the one line that says what failed and where; the caller must look at it. Made only by
// its two named constructors, so that a failure whose text was forgotten still fails.
class [[nodiscard]] Status {
 public:
  static Status success() { return Status(true, {}); }
  static Status failure(std::string error) { return Status(false, std::move(error)); }

  bool ok() const { return ok_; }
  const std::string& error() const& { return error_; }  // empty when ok
  std::string error() && { return std::move(error_); }  // the text, taken along

 private:
  Status(bool ok, std::string error) : ok_(ok), error_(std::move(error)) {}

  bool ok_;
  std::string error_;
};

struct FileError {
  std::string path;    // as the user sees it: "<identifier>/bin/points_0_3.bin"
  std::string reason;  // "HTTP 404 Not Found from http://…"
  std::string url;     // where it was fetched from, when it was
};
