// A file that appears under its name only when complete: it is written under a fresh temporary
// name beside its target ("<name>.XXXXXX.part") and renamed onto the target by commit(), both
// relative to the descriptor of the folder it goes into, never through a path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/folder.h"
#include "base/open_folder.h"

class AtomicFile {
 public:
  // The file `name` in the folder.
  AtomicFile(FolderHandle folder, std::string name);
  ~AtomicFile();  // removes the temporary file unless committed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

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
  [[noreturn]] void throwError(const char* what) const;

  FolderHandle folder_;
  std::string name_;
  std::string temporary_;  // its name in the folder
  int descriptor_ = -1;
  bool committed_ = false;
  std::uint64_t size_ = 0;
  char last_ = '\0';
};

// The whole file at once, through a temporary name.
void writeFileAtomically(const FolderHandle& folder, const std::string& name,
                         const std::string& bytes);
// The same at a path the user named (a file of the run's own, such as --failed) or for tools writing
// into folders of their own making: the folder that holds the path is opened for this one file.
void writeFileAtPath(const std::string& path, const std::string& bytes);

// The final name of a temporary file AtomicFile made ("<final name>.XXXXXX.part", the six
// characters from its own alphabet), or "" for any other name.
std::string finalNameOfTemporary(const std::string& name);

// Removes what runs which were stopped left in the folder: regular files of the running user
// named as AtomicFile names the temporary of a final name that `storedHere` accepts. Anything
// else (another program's "*.part", a link, a folder) stays. Only safe while no other run writes
// into the folder.
void removeTemporaries(const OpenFolder& folder, bool (*storedHere)(const std::string& name));
