// The lines one collection's run prints, on standard output or standard error: written as they
// come when the collection runs alone, or held and printed together once it ends, so that the
// lines of collections fetched at once never interleave.
#pragma once

#include <string>
#include <utility>
#include <vector>

class Report {
 public:
  // `held`: kept until print(); `quiet`: the lines for standard output (what is being fetched,
  // the summary) are dropped, failures stay.
  Report(bool held, bool quiet) : held_(held), quiet_(quiet) {}

  void out(const std::string& line);   // a line, without its line feed, for standard output
  void err(const std::string& line);   // the same for standard error
  void info(const std::string& line);  // a line for standard error, dropped with `quiet`
  // Writes the held lines in the order they came, each stream flushed after each line, and
  // forgets them.
  void print();

 private:
  void write(bool error, const std::string& line);

  bool held_;
  bool quiet_;
  std::vector<std::pair<bool, std::string>> lines_;  // standard error?, the line
};
