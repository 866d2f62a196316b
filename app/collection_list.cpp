/*
 * Hands out collections one at a time, first the command-line names and then the entries of each
 * list file. The constructor opens the files, next() drives readLine() through them in order, and
 * each ListFile keeps the line and byte offset that the messages report. countListed() makes a
 * separate pass with lists of its own, so it does not move the position of the run's list.
 */
#include "app/collection_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "app/download.h"
#include "base/printable.h"
#include "base/text.h"

namespace {

// Takes the reason from errno, so it must be called before anything else can change it.
std::runtime_error unreadable(const std::string& name) {
  return std::runtime_error("cannot read the list " + name + ": " + std::strerror(errno));
}

}  // namespace

CollectionList::CollectionList(std::vector<std::string> named,
                               const std::vector<std::string>& files)
    : named_(std::move(named)) {
  // Asked before any list is opened: with standard input closed, the first list opened would take
  // its descriptor, and std::cin would read that list.
  const bool inputClosed = ::fcntl(STDIN_FILENO, F_GETFD) < 0 && errno == EBADF;
  for (const std::string& name : files) {
    ListFile list{name, nullptr};
    list.closed = name == "-" && inputClosed;
    if (name != "-") {
      // Cleared so that a failed open cannot report an error left over from an earlier call.
      errno = 0;
      list.file = std::make_unique<std::ifstream>(name, std::ios::binary);
      if (!*list.file) throw unreadable(name);
      // A folder opens but never reads: it is no list.
      errno = EISDIR;
      if (std::filesystem::is_directory(name)) throw unreadable(name);
    }
    files_.push_back(std::move(list));
  }
}

bool CollectionList::readLine(ListFile& list, std::string& line, bool& tooLong) {
  line.clear();
  tooLong = false;
  if (list.closed) return false;
  std::istream& in = list.stream();
  int c = 0;
  bool any = false;
  while ((c = in.get()) != EOF && c != '\n') {
    // Tested before the offset is advanced, so the message gives the zero-based position of the
    // NUL: 3 for "a\nb\0".
    if (c == '\0')
      throw std::runtime_error(list.name + ": not a text file (a NUL byte at offset " +
                               std::to_string(list.offset) + ")");
    ++list.offset;
    any = true;
    // Bytes past the limit are read and dropped, not left in the stream. Memory stays bounded and
    // the next call starts at the next line.
    if (line.size() < kMaxListLineBytes)
      line += static_cast<char>(c);
    else
      tooLong = true;
  }
  // A read error also ends the loop with EOF, and without this test it would pass for the end of
  // the list. list.line counts finished lines, hence the + 1.
  if (in.bad())
    throw std::runtime_error("cannot read the list " + list.name + " at line " +
                             std::to_string(list.line + 1));
  if (c == '\n') ++list.offset;
  // A last line without a line feed still counts, and so does an empty line. Only an end of file
  // with no byte before it ends the list.
  return any || c == '\n';
}

bool CollectionList::next(NamedCollection& collection) {
  if (nextNamed_ < named_.size()) {
    collection = {named_[nextNamed_++], ""};
    namedAny_ = true;
    return true;
  }
  std::string line;
  bool tooLong = false;
  for (; nextFile_ < files_.size(); ++nextFile_) {
    ListFile& list = files_[nextFile_];
    while (readLine(list, line, tooLong)) {
      // Blank and comment lines are counted too, so that "FILE:LINE" matches the line in the file.
      ++list.line;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      line = trimmed(line);
      if (line.empty() || line[0] == '#') continue;
      // Empty text marks a line that was too long. invalidEntryLine() relies on this, and it is
      // unambiguous because blank lines were skipped above. nextFile_ stays put on return, so the
      // next call goes on in the same file.
      collection = {tooLong ? std::string() : line, list.name + ":" + std::to_string(list.line)};
      namedAny_ = true;
      return true;
    }
    list.file.reset();  // its descriptor goes as soon as it is read
  }
  return false;
}

std::string CollectionList::namedNoneLine() const {
  std::string names;
  for (std::size_t i = 0; i < files_.size(); ++i)
    names += (i == 0 ? "" : i + 1 == files_.size() ? " and " : ", ") + files_[i].name;
  return "no collection named in " + names;
}

std::string invalidEntryLine(const ServiceSettings& settings, const NamedCollection& named) {
  if (named.where.empty()) return invalidUrlLine(settings);
  const std::string what =
      named.text.empty() ? "a line longer than " + std::to_string(kMaxListLineBytes) + " bytes"
                         : "\"" + named.text + "\"";
  return printable(named.where + ": " + what) +
         " is neither a viewer URL nor an identifier (8-4-4-4-12 hexadecimal digits)";
}

long long countListed(const std::vector<std::string>& files,
                      const std::function<bool(const NamedCollection&)>& counts) {
  long long count = 0;
  try {
    for (const std::string& name : files) {
      if (name == "-") return -1;
      CollectionList list({}, {name});
      for (NamedCollection collection; list.next(collection);) count += counts(collection) ? 1 : 0;
    }
  } catch (const std::exception&) {
    return -1;  // the run reads the list again, and says what is wrong with it where it stops
  }
  return count;
}
