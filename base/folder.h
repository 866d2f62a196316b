// The file-system helpers every step uses: paths, what stands at them, folders. Paths are plain
// strings joined with "/", relative to the current directory.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

// a + "/" + b, nothing normalised.
std::string joinPath(const std::string& a, const std::string& b);

// True when an entry of any kind exists at the path; a missing parent gives false. Throws
// boost::filesystem::filesystem_error when the status query itself fails.
bool pathExists(const std::string& path);

// The names of the entries in a folder ("." and ".." among them), added to `names`; none for a
// missing folder; false when it cannot be listed for another reason.
bool folderNames(const std::string& folder, std::vector<std::string>& names);

// pathExists for each path, told from one listing of each folder they are in rather than one
// lookup per path: a fresh folder answers thousands of lookups of missing names slowly. Where a
// folder cannot be listed for another reason than being missing, its paths are looked up one by
// one.
std::vector<bool> pathsExist(const std::vector<std::string>& paths);

enum class EntryKind { absent, regularFile, other };

// What stands at the path: nothing at all, a regular file (also through a link), or anything else
// (a folder, a FIFO, a dangling link...), which no reader opens.
EntryKind entryKind(const std::string& path);

// The size of the file at the path; 0 when it cannot be told.
std::uint64_t fileSize(const std::string& path);

// A regular file's size and modification time ("2026-12-26T02:38:02.123456789Z", UTC, to the
// nanosecond): a file whose stamp did not change is taken to hold what it held.
struct FileStamp {
  bool regularFile = false;  // false for anything else, or nothing, at the path
  std::uint64_t size = 0;
  std::string modified;
};
FileStamp fileStamp(const std::string& path);
// The same for a file open at the descriptor, and from what stat said of a file.
FileStamp fileStampOf(int descriptor);
FileStamp fileStampOfStatus(const struct stat& status);

// The time now, UTC, to the second: "2026-12-26T02:38:02Z".
std::string utcNowText();

// Creates one folder (its parent must exist); false when a folder of that name existed.
// Throws std::runtime_error "<path>: cannot make the folder: <reason>" on any other failure.
bool makeDirectory(const std::string& path);
