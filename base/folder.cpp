/*
 * Answers questions about paths (whether an entry exists, its kind, size and time) and makes
 * folders. pathsExist() lists a folder once through folderNames() and falls back on pathExists()
 * where a listing cannot answer. The ways to get a FileStamp differ in where the status comes
 * from; fileStampOfStatus() turns it into the stamp, with the same utcText() that utcNowText()
 * uses.
 */
#include "base/folder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

std::string joinPath(const std::string& a, const std::string& b) { return a + "/" + b; }

bool pathExists(const std::string& path) {
  // symlink_status, so that a dangling link still counts as an existing entry.
  return boost::filesystem::exists(boost::filesystem::symlink_status(path));
}

bool folderNames(const std::string& folder, std::vector<std::string>& names) {
  DIR* directory = ::opendir(folder.c_str());
  // A missing folder counts as listed with no names, so pathsExist() can answer false for its
  // paths without looking up each one.
  if (!directory) return errno == ENOENT || errno == ENOTDIR;
  while (const dirent* entry = ::readdir(directory)) names.push_back(entry->d_name);
  ::closedir(directory);
  return true;
}

std::vector<bool> pathsExist(const std::vector<std::string>& paths) {
  std::unordered_map<std::string, std::unique_ptr<std::unordered_set<std::string>>> listings;
  std::vector<bool> exist(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::size_t slash = paths[i].rfind('/');
    const std::string folder = slash == std::string::npos ? "." : paths[i].substr(0, slash);
    const std::string name = slash == std::string::npos ? paths[i] : paths[i].substr(slash + 1);
    auto listing = listings.find(folder);
    if (listing == listings.end()) {
      std::vector<std::string> names;
      // "/x" splits into folder "" and name "x"; "" cannot be opened, so such paths are looked up
      // singly. A null listing is kept too, so that a folder that failed is not tried again for
      // its next path.
      const bool listed = !folder.empty() && folderNames(folder, names);
      listing = listings
                    .emplace(folder, listed ? std::make_unique<std::unordered_set<std::string>>(
                                                  names.begin(), names.end())
                                            : nullptr)
                    .first;
    }
    // A path ending in "/" leaves an empty name, which no listing holds even when the folder
    // exists, so it needs its own lookup.
    const bool plainName = !name.empty() && name != "." && name != "..";
    exist[i] =
        listing->second && plainName ? listing->second->count(name) > 0 : pathExists(paths[i]);
  }
  return exist;
}

EntryKind entryKind(const std::string& path) {
  struct stat status {};
  // lstat comes first to tell nothing from a dangling link: the link passes here and fails the
  // stat below, which makes it `other`.
  if (::lstat(path.c_str(), &status) != 0) return EntryKind::absent;
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return EntryKind::other;
  return EntryKind::regularFile;
}

std::uint64_t fileSize(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

namespace {

// ISO 8601 in UTC; `nanoseconds` < 0 leaves the fraction out.
std::string utcText(std::time_t seconds, long nanoseconds) {
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  std::string result = text;
  if (nanoseconds >= 0) {
    // Padded to nine digits, so that 123 ns becomes ".000000123" and not ".123".
    std::snprintf(text, sizeof text, ".%09ld", nanoseconds);
    result += text;
  }
  return result + "Z";
}

}  // namespace

FileStamp fileStampOfStatus(const struct stat& status) {
  FileStamp stamp;
  // Anything but a regular file gets the default stamp, with size 0 and no time, the same as a
  // failed stat gives.
  if (!S_ISREG(status.st_mode)) return stamp;
  stamp.regularFile = true;
  stamp.size = static_cast<std::uint64_t>(status.st_size);
  stamp.modified = utcText(status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
  return stamp;
}

FileStamp fileStamp(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? fileStampOfStatus(status) : FileStamp{};
}

FileStamp fileStampOf(int descriptor) {
  struct stat status {};
  return ::fstat(descriptor, &status) == 0 ? fileStampOfStatus(status) : FileStamp{};
}

std::string utcNowText() { return utcText(std::time(nullptr), -1); }

bool makeDirectory(const std::string& path) {
  boost::system::error_code error;
  // An existing folder gives false without setting `error`, so it does not reach the throw.
  const bool made = boost::filesystem::create_directory(boost::filesystem::path(path), error);
  if (error) throw std::runtime_error(path + ": cannot make the folder: " + error.message());
  return made;
}
