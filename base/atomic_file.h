// A file that appears under its name only when complete: it is written under a fresh temporary
// name beside its target ("<name>.XXXXXX.part") and renamed onto the target by commit().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/folder.h"

class AtomicFile {
 public:
  explicit AtomicFile(std::string path);
  ~AtomicFile();  // removes the temporary file unless committed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  const std::string& path() const { return path_; }
  std::uint64_t size() const { return size_; }
  // All of these throw std::runtime_error naming the file and the system's reason.
  void append(const char* data, std::size_t size);
  // Ends the content as a text: a line feed is added unless it is empty or ends in one already.
  void endText();
  // What was appended so far, read back from the temporary file into `bytes` (its buffer reused),
  // for a check before commit().
  void readBack(std::string& bytes);
  // With `stamp`, the file's size and time as it is committed go there.
  void commit(FileStamp* stamp = nullptr);

 private:
  void open();

  std::string path_;
  std::string temporary_;
  int descriptor_ = -1;
  bool committed_ = false;
  std::uint64_t size_ = 0;
  char last_ = '\0';
};

// The whole file at once, through a temporary name.
void writeFileAtomically(const std::string& path, const std::string& bytes);

// The final name of a temporary file AtomicFile made ("<final name>.XXXXXX.part", the six
// characters from its own alphabet), or "" for any other name.
std::string finalNameOfTemporary(const std::string& name);

// Removes what runs which were stopped left in the folder: regular files of the running user
// named as AtomicFile names the temporary of a final name that `storedHere` accepts. Anything
// else (another program's "*.part", a link, a folder) stays. Only safe while no other run writes
// into the folder.
void removeTemporaries(const std::string& folder, bool (*storedHere)(const std::string& name));
