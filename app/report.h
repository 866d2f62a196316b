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
  // the summary) are dropped, failures stay. `collection`: the identifier that begins each line
  // for standard error, so that a run over many says whose failure it is ("" for none).
  Report(bool held, bool quiet, std::string collection = "")
      : held_(held), quiet_(quiet), collection_(std::move(collection)) {}

  void out(const std::string& line);  // a line, without its line feed, for standard output
  // The same for standard error, after "<collection>: " unless it names the collection's folder or
  // a path in it ("<collection>: ...", "<collection>/bin/points_0_3.bin: ...") and so begins with
  // the identifier already.
  void err(const std::string& line);
  // The same for each of `lines`, written in one piece: a run may say a million of them.
  void err(const std::vector<std::string>& lines);
  void info(const std::string& line);  // a line for standard error, dropped with `quiet`
  // Writes the held lines in the order they came, those of one stream that follow each other in
  // one piece, each stream flushed before the other is written, and forgets them.
  void print();

 private:
  void write(bool error, const std::string& line);
  std::string errorLine(const std::string& line) const;  // as err() says it

  bool held_;
  bool quiet_;
  std::string collection_;
  std::vector<std::pair<bool, std::string>> lines_;  // standard error?, the line
};
