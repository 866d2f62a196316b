// Reading a file a run stored inside a collection folder without following any link below the
// folder: a link put where a stored file or one of its folders stood would otherwise lead the
// readers, and the digests the record certifies, to any file of the system.
#pragma once

#include <cstdint>
#include <string>

#include "base/folder.h"
#include "base/open_folder.h"
#include "base/status.h"

enum class StoredKind { absent, regularFile, link, other, unreadable };

class FolderFile {
 public:
  // Opens `root` + "/" + `relative` for reading: `root` as given, then each name of `relative`
  // (names joined by "/") with O_NOFOLLOW, the file without waiting (a FIFO never blocks).
  FolderFile(const std::string& root, const std::string& relative);
  // The same below an open folder.
  FolderFile(const OpenFolder& folder, const std::string& relative);
  ~FolderFile();
  FolderFile(const FolderFile&) = delete;
  FolderFile& operator=(const FolderFile&) = delete;

  StoredKind kind() const { return kind_; }
  int descriptor() const { return descriptor_; }  // open when kind() is regularFile
  // The open file's size and time.
  FileStamp stamp() const;
  // Why it is no stored file: "is a link, not a stored file", "not a regular file", "cannot be
  // read: <reason>"; "" when it is a regular file or absent.
  std::string problem() const;
  // The whole content of the regular file into `bytes`: ok, or, with `bytes` empty, why not:
  // "larger than 1 MiB" when it holds more than `maxBytes` (a whole number of MiB; nothing read
  // then), "cannot be read: <reason>".
  Status readAll(std::string& bytes, std::uint64_t maxBytes);

 private:
  StoredKind kind_ = StoredKind::absent;
  int descriptor_ = -1;
  int error_ = 0;  // with unreadable
};

// A folder below `root` (or below an open folder; "" for that folder itself), opened for reading
// as FolderFile opens names, to look at many of the files in it; null when it cannot be opened.
FolderHandle openStoredFolder(const std::string& root, const std::string& relative);
FolderHandle openStoredFolder(const OpenFolder& folder, const std::string& relative);

// What stands at the name in the folder, without opening it or following a link; a regular
// file's size and time go to `stamp`.
StoredKind lookAt(const OpenFolder& folder, const std::string& name, FileStamp& stamp);

// True when the folder holds any entry but "." and "..", or cannot be listed.
bool folderHoldsAny(const OpenFolder& folder);
