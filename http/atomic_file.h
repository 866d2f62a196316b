// A file that appears under its name only when complete: it is written as "<name>.part" beside
// its target and renamed onto the target by commit().
#pragma once

#include <cstddef>
#include <string>

class AtomicFile {
 public:
  explicit AtomicFile(std::string path);
  ~AtomicFile();  // removes the temporary file unless committed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  const std::string& path() const { return path_; }
  // Both throw std::runtime_error naming the file and the system's reason.
  void append(const char* data, std::size_t size);
  void commit();

 private:
  void open();

  std::string path_;
  std::string temporary_;
  int descriptor_ = -1;
  bool committed_ = false;
};

// The whole file at once, through a temporary name.
void writeFileAtomically(const std::string& path, const std::string& bytes);
