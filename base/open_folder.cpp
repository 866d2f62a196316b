/*
 * Wraps folder descriptors: openFolder resolves a whole path, openOwnFolder goes one name down
 * from a folder already open, and both give a shared handle whose last owner closes the
 * descriptor. Listing, the check of the path and the lock start from that descriptor. Failures to
 * open or lock are thrown as one line that begins with the path, while forEachName and
 * stillAtItsPath answer false.
 */
#include "base/open_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

// The error code is an argument, so callers read errno before the string building here can change
// it.
[[noreturn]] void throwFolderError(const std::string& path, const char* what, int error) {
  throw std::runtime_error(path + ": cannot " + what + ": " + std::strerror(error));
}

bool isOwnOrRoot(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

// Why the entry at `name` is no folder to write into, from what stands there without following
// it: a link, or something else.
[[noreturn]] void throwNotAFolder(const OpenFolder& parent, const std::string& name, int error) {
  const std::string path = parent.pathOf(name);
  struct stat entry {};
  if (::fstatat(parent.descriptor(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(entry.st_mode))
      throw std::runtime_error(path + ": is a link, not a folder; not writing through it");
    if (!S_ISDIR(entry.st_mode)) throw std::runtime_error(path + ": is not a folder");
  }
  // Reached when the entry has gone or is a folder that would not open, for example for lack of
  // permission. The code is that of the failed openat, since fstatat may have changed errno.
  throwFolderError(path, "open the folder", error);
}

}  // namespace

// Takes the descriptor over: it must be open, and nobody else may close it.
OpenFolder::OpenFolder(int descriptor, std::string path)
    : descriptor_(descriptor), path_(std::move(path)) {}

OpenFolder::~OpenFolder() { ::close(descriptor_); }

std::string OpenFolder::pathOf(const std::string& name) const {
  // Entry "bin" gives "id/bin" in "id" and plain "bin" in ".".
  return path_ == "." ? name : path_ + "/" + name;
}

FolderHandle openFolder(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) throwFolderError(path, "open the folder", errno);
  return std::make_shared<const OpenFolder>(descriptor, path);
}

FolderHandle openOwnFolder(const OpenFolder& parent, const std::string& name, bool make) {
  const std::string path = parent.pathOf(name);
  // O_NOFOLLOW guards just the last part of a path, so a name with "/" could still pass through a
  // link, and ".." would leave the parent.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
    throw std::runtime_error(path + ": not a name of one folder");
  // 0777 less the umask, as mkdir(1) makes folders.
  if (make && ::mkdirat(parent.descriptor(), name.c_str(), 0777) != 0 && errno != EEXIST)
    throwFolderError(path, "make the folder", errno);
  // An entry that already stood there (EEXIST) comes here too, whatever its kind: O_DIRECTORY
  // fails on a file and O_NOFOLLOW on a link.
  const int descriptor =
      ::openat(parent.descriptor(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0 && errno == ENOENT && !make) return nullptr;
  if (descriptor < 0) throwNotAFolder(parent, name, errno);
  // The handle owns the descriptor from here, so the throws below close it.
  FolderHandle folder = std::make_shared<const OpenFolder>(descriptor, path);
  // Checked on what was opened, not on the name, which may have been swapped since.
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) throwFolderError(path, "open the folder", errno);
  if (!isOwnOrRoot(status.st_uid))
    throw std::runtime_error(path + ": belongs to another user (uid " +
                             std::to_string(status.st_uid) + "); not writing into it");
  return folder;
}

bool forEachName(const OpenFolder& folder, const std::function<bool(const std::string&)>& each) {
  // A DIR stream takes its descriptor over and moves it: a descriptor of its own.
  const int listed = ::openat(folder.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = listed < 0 ? nullptr : ::fdopendir(listed);
  if (!listing) {
    // A failed fdopendir leaves the descriptor with us; after success closedir closes it.
    if (listed >= 0) ::close(listed);
    return false;
  }
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    // Stopping early is no failure: the result is still true.
    if (name != "." && name != ".." && !each(name)) break;
  }
  ::closedir(listing);
  return true;
}

bool stillAtItsPath(const OpenFolder& folder) {
  struct stat opened {
  }, named{};
  // Inode numbers are unique within one device, so both are compared. The open descriptor keeps
  // the inode in use, so a new folder at the path cannot be given the same number.
  return ::fstat(folder.descriptor(), &opened) == 0 &&
         ::lstat(folder.path().c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

FolderLock::FolderLock(FolderHandle folder) : folder_(std::move(folder)) {
  // The lock belongs to this opening of the folder, so a second openFolder of the same path
  // conflicts even within one process. LOCK_NB fails at once instead of waiting.
  if (::flock(folder_->descriptor(), LOCK_EX | LOCK_NB) == 0) return;
  if (errno == EWOULDBLOCK)
    throw std::runtime_error(folder_->path() + ": another run is downloading this collection");
  throwFolderError(folder_->path(), "lock", errno);
}

// Unlocked explicitly, because other holders of the shared handle may keep the descriptor open
// after the lock object has gone.
FolderLock::~FolderLock() { ::flock(folder_->descriptor(), LOCK_UN); }
