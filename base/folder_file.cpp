#include "base/folder_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// What stands at `name` in the folder open at `at`, when opening it failed with `error`.
StoredKind kindAfterFailure(int at, const char* name, int error) {
  if (error == ENOENT) return StoredKind::absent;
  struct stat status {};
  if (::fstatat(at, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return StoredKind::unreadable;
  if (S_ISLNK(status.st_mode)) return StoredKind::link;
  // A folder's name taken by a file fails with ENOTDIR as a file's taken by a folder would not.
  return S_ISREG(status.st_mode) && error != ENOTDIR ? StoredKind::unreadable : StoredKind::other;
}

// Opens `relative` below the folder open at `at` (which stays open), following no link: the
// descriptor, or -1 with `kind` and `error` saying why. The last name must be a folder when
// `folder`, else it is opened without waiting and must be a regular file.
int openBelow(int at, const std::string& relative, bool folder, StoredKind& kind, int& error) {
  int here = at;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t slash = relative.find('/', begin);
    const bool last = slash == std::string::npos;
    const std::string name = relative.substr(begin, last ? std::string::npos : slash - begin);
    const int flags =
        O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last && !folder ? O_NONBLOCK : O_DIRECTORY);
    const int next = ::openat(here, name.c_str(), flags);
    if (next < 0) {
      error = errno;
      kind = kindAfterFailure(here, name.c_str(), error);
    }
    if (here != at) ::close(here);
    if (next < 0) return -1;
    here = next;
    if (last) break;
    begin = slash + 1;
  }
  struct stat status {};
  if (!folder && (::fstat(here, &status) != 0 || !S_ISREG(status.st_mode))) {
    kind = StoredKind::other;
    ::close(here);
    return -1;
  }
  kind = folder ? StoredKind::other : StoredKind::regularFile;
  return here;
}

// The folder at `path`, opened as given.
int openRoot(const std::string& path, StoredKind& kind, int& error) {
  const int at = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (at >= 0) return at;
  error = errno;
  kind = error == ENOENT ? StoredKind::absent : StoredKind::unreadable;
  return -1;
}

}  // namespace

FolderFile::FolderFile(const std::string& root, const std::string& relative) {
  const int at = openRoot(root, kind_, error_);
  if (at < 0) return;
  descriptor_ = openBelow(at, relative, false, kind_, error_);
  ::close(at);
}

FolderFile::FolderFile(const OpenFolder& folder, const std::string& relative) {
  descriptor_ = openBelow(folder.descriptor(), relative, false, kind_, error_);
}

FolderHandle openStoredFolder(const std::string& root, const std::string& relative) {
  StoredKind kind = StoredKind::absent;
  int error = 0;
  const int at = openRoot(root, kind, error);
  if (at < 0) return nullptr;
  const FolderHandle folder = std::make_shared<const OpenFolder>(at, root);
  return relative.empty() ? folder : openStoredFolder(*folder, relative);
}

FolderHandle openStoredFolder(const OpenFolder& folder, const std::string& relative) {
  StoredKind kind = StoredKind::absent;
  int error = 0;
  const int at = relative.empty() ? ::fcntl(folder.descriptor(), F_DUPFD_CLOEXEC, 0)
                                  : openBelow(folder.descriptor(), relative, true, kind, error);
  if (at < 0) return nullptr;
  return std::make_shared<const OpenFolder>(
      at, relative.empty() ? folder.path() : folder.pathOf(relative));
}

StoredKind lookAt(const OpenFolder& folder, const std::string& name, FileStamp& stamp) {
  stamp = FileStamp{};
  struct stat status {};
  if (::fstatat(folder.descriptor(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? StoredKind::absent : StoredKind::unreadable;
  if (S_ISLNK(status.st_mode)) return StoredKind::link;
  if (!S_ISREG(status.st_mode)) return StoredKind::other;
  stamp = fileStampOfStatus(status);
  return StoredKind::regularFile;
}

FolderFile::~FolderFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

FileStamp FolderFile::stamp() const {
  return descriptor_ >= 0 ? fileStampOf(descriptor_) : FileStamp{};
}

std::string FolderFile::problem() const {
  switch (kind_) {
    case StoredKind::link:
      return "is a link, not a stored file";
    case StoredKind::other:
      return "not a regular file";
    case StoredKind::unreadable:
      return std::string("cannot be read: ") + std::strerror(error_);
    default:
      return "";
  }
}

Status FolderFile::readAll(std::string& bytes, std::uint64_t maxBytes) {
  bytes.clear();
  const std::string tooLarge = "larger than " + std::to_string(maxBytes >> 20) + " MiB";
  const std::uint64_t size = stamp().size;
  if (size > maxBytes) return Status::failure(tooLarge);
  bytes.resize(static_cast<std::size_t>(size));
  // Read to the end, not to the size seen: a file may grow as it is read, never past the bound.
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (bytes.size() > maxBytes) {
        bytes.clear();
        return Status::failure(tooLarge);
      }
      bytes.resize(
          std::min<std::uint64_t>(maxBytes + 1, filled + std::max<std::size_t>(filled, 65536)));
    }
    const ssize_t n = ::pread(descriptor_, bytes.data() + filled, bytes.size() - filled,
                              static_cast<off_t>(filled));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      bytes.clear();
      return Status::failure(std::string("cannot be read: ") + std::strerror(error));
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);
  return Status::success();
}

bool folderHoldsAny(const OpenFolder& folder) {
  bool any = false;
  const bool listed = forEachName(folder, [&any](const std::string&) {
    any = true;
    return false;
  });
  return any || !listed;
}
