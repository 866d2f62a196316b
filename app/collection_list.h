// The collections of a run, one after another: those named on the command line, then the lines of
// each list file, read as the run goes (a list of any length holds one line in memory at a time).
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "service/service_settings.h"

// A collection as the user named it, and where: "" for the command line, "FILE:LINE" for a list.
struct NamedCollection {
  std::string text;
  std::string where;
};

// The line for an entry that names no collection: from a list, after its place, "list.txt:4:
// \"x\" is neither a viewer URL nor an identifier (8-4-4-4-12 hexadecimal digits)"; from the
// command line, the lone collection's "URL not valid (should be: ...)".
std::string invalidEntryLine(const ServiceSettings& settings, const NamedCollection& named);

// A list line is never longer: a longer one is refused as it is read, not held.
constexpr std::size_t kMaxListLineBytes = 16 * 1024;

class CollectionList {
 public:
  // Opens every list file ("-" is standard input; closed, it reads as empty) before anything is
  // read. Throws std::runtime_error naming the first that cannot be opened.
  CollectionList(std::vector<std::string> named, const std::vector<std::string>& files);

  // The next collection, skipping blank lines and lines starting with "#" (after blanks); a line
  // loses its blanks at either end and a CR before its line feed. False when all are read.
  // Throws std::runtime_error naming the file and line when a file cannot be read on, or naming
  // the file and the offset of a NUL byte, the moment one is read: such a file is no list (it
  // may have no line end at all, as /dev/zero).
  bool next(NamedCollection& collection);

  // Once next() has said all are read: whether neither the command line nor any list named a
  // collection (a list of blank lines and comments names none).
  bool namedNone() const { return !namedAny_; }
  // "no collection named in a.txt, b.txt and -": the line for a run whose lists named none.
  std::string namedNoneLine() const;

 private:
  struct ListFile {
    std::string name;
    std::unique_ptr<std::ifstream> file;  // null for standard input
    bool closed = false;                  // standard input, closed: never read
    std::size_t line = 0;
    std::uint64_t offset = 0;  // bytes read
    std::istream& stream() { return file ? *file : std::cin; }
  };
  // The next line of the file, at most kMaxListLineBytes; false at its end.
  bool readLine(ListFile& list, std::string& line, bool& tooLong);

  std::vector<std::string> named_;
  std::size_t nextNamed_ = 0;
  std::vector<ListFile> files_;
  std::size_t nextFile_ = 0;
  bool namedAny_ = false;
};

// Counts the collections of the lists for which `counts` holds, or -1 when one of them is
// standard input (which can be read only once) or cannot be read through (the run says why).
long long countListed(const std::vector<std::string>& files,
                      const std::function<bool(const NamedCollection&)>& counts);
