/*
 * Writes a file under a temporary name in its own folder and renames it over the final one, so
 * that the final name never shows a half-written file. append() creates the temporary on first
 * use, commit() closes and renames it, and the destructor removes one that was not committed.
 * Reading back comes before commit(), which gives up the descriptor. removeTemporaries() finds
 * leftovers by the name pattern that open() makes.
 */
#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/folder.h"

namespace {

constexpr const char* kTemporarySuffix = ".part";
constexpr std::size_t kRandomLetters = 6;

const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string randomLetters() {
  // One generator for each thread, so no lock is needed. The process id goes into the upper half,
  // above the 32 bits of the seed; names that still clash only cost open() another attempt.
  thread_local std::mt19937_64 generator(std::random_device{}() ^
                                         (static_cast<std::uint64_t>(::getpid()) << 32));
  std::string letters;
  for (std::size_t i = 0; i < kRandomLetters; ++i)
    letters += kLetters[generator() % (sizeof kLetters - 1)];
  return letters;
}

}  // namespace

AtomicFile::AtomicFile(FolderHandle folder, std::string name)
    : folder_(std::move(folder)), name_(std::move(name)) {}

AtomicFile::~AtomicFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
  // Also reached when closing or renaming failed in commit(): committed_ is still false then, so
  // the temporary goes.
  if (!temporary_.empty() && !committed_) ::unlinkat(folder_->descriptor(), temporary_.c_str(), 0);
}

// Reads errno, so it must be called before anything else can change it.
void AtomicFile::throwError(const char* what) const {
  throw std::runtime_error(folder_->pathOf(name_) + ": cannot " + what + ": " +
                           std::strerror(errno));
}

// A fresh name each time, created exclusively: whatever already stands under a name (a link
// planted there, another run's file) is never opened, so never written through or truncated.
// Out of descriptors, a file waits for the ones other files and connections of the run give back
// rather than failing; only a wait this long with none coming back is a failure.
void AtomicFile::open() {
  constexpr auto kPause = std::chrono::milliseconds(10);
  constexpr auto kLongestWait = std::chrono::seconds(60);
  std::chrono::milliseconds waited{0};
  // Only a name already taken counts as an attempt; waits for a descriptor are bounded by `waited`
  // instead, 6000 pauses of 10 ms.
  for (int attempt = 0; attempt < 100;) {
    std::string name = name_ + "." + randomLetters() + kTemporarySuffix;
    descriptor_ = ::openat(folder_->descriptor(), name.c_str(),
                           O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (descriptor_ >= 0) {
      temporary_ = name;
      return;
    }
    if ((errno == EMFILE || errno == ENFILE) && waited < kLongestWait) {
      std::this_thread::sleep_for(kPause);
      waited += kPause;
      continue;
    }
    if (errno != EEXIST) break;
    ++attempt;
  }
  throwError("write");
}

void AtomicFile::append(const char* data, std::size_t size) {
  // Before the size is looked at, so that appending nothing still creates the file.
  if (descriptor_ < 0) open();
  if (size > 0) last_ = data[size - 1];
  size_ += size;
  // A write may take only part: of 10 bytes with 4 written, the next turn offers the other 6.
  while (size > 0) {
    ssize_t written = ::write(descriptor_, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) throwError("write");
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void AtomicFile::endText() {
  if (size_ > 0 && last_ != '\n') append("\n", 1);
}

// Through the descriptor written to, never the name: what is read is what was written.
void AtomicFile::readBack(std::string& bytes) {
  if (descriptor_ < 0) open();
  bytes.resize(size_);
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // pread leaves the file offset alone, so a later append still goes to the end.
    ssize_t n = ::pread(descriptor_, bytes.data() + filled, bytes.size() - filled,
                        static_cast<off_t>(filled));
    if (n < 0 && errno == EINTR) continue;
    // A read of nothing sets no errno, and throwError would report a stale one.
    if (n == 0) errno = EIO;  // shorter than what was written to it
    if (n <= 0) throwError("read back");
    filled += static_cast<std::size_t>(n);
  }
}

void AtomicFile::commit(FileStamp* stamp) {
  // Nothing was appended: an empty file is stored.
  if (descriptor_ < 0 && temporary_.empty()) open();
  int descriptor = descriptor_;
  // Given up before the close, so that the destructor cannot close the same number again after
  // another thread was given it.
  descriptor_ = -1;
  // Taken from the descriptor: no second lookup of the name.
  if (stamp) *stamp = fileStampOf(descriptor);
  // Closing can report a write that failed late; checked before the rename, it leaves the file
  // under the final name as it was.
  if (::close(descriptor) != 0) throwError("write");
  const int folder = folder_->descriptor();
  if (::renameat(folder, temporary_.c_str(), folder, name_.c_str()) != 0) throwError("store");
  committed_ = true;
}

void writeFileAtomically(const FolderHandle& folder, const std::string& name,
                         const std::string& bytes) {
  AtomicFile file(folder, name);
  file.append(bytes.data(), bytes.size());
  file.commit();
}

void writeFileAtPath(const std::string& path, const std::string& bytes) {
  const std::size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  // "a/b" gives folder "a" and name "b", "/b" gives "/" and "b", and "b" alone gives ".".
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  writeFileAtomically(openFolder(folder), name, bytes);
}

std::string finalNameOfTemporary(const std::string& name) {
  const std::size_t suffix = std::strlen(kTemporarySuffix);
  // Longer than 12 characters, so that at least one is left for the final name.
  if (name.size() <= suffix + kRandomLetters + 1 ||
      name.compare(name.size() - suffix, suffix, kTemporarySuffix) != 0)
    return "";
  // "0.json.Ab3dE9.part" has 18 characters: the dot is at 18 - 5 - 6 - 1 = 6, and "0.json" is
  // returned.
  const std::size_t dot = name.size() - suffix - kRandomLetters - 1;
  const std::string letters = name.substr(dot + 1, kRandomLetters);
  if (name[dot] != '.' || letters.find_first_not_of(kLetters) != std::string::npos) return "";
  return name.substr(0, dot);
}

void removeTemporaries(const OpenFolder& folder, bool (*storedHere)(const std::string& name)) {
  // Collected before any is removed, since removing entries while a folder is read may change what
  // the reading returns.
  std::vector<std::string> names;
  forEachName(folder, [&names](const std::string& name) {
    names.push_back(name);
    return true;
  });
  for (const std::string& name : names) {
    const std::string finalName = finalNameOfTemporary(name);
    if (finalName.empty() || !storedHere(finalName)) continue;
    struct stat status {};
    // Looks at the entry itself, not at what a link points to: only regular files of the effective
    // user are removed.
    if (::fstatat(folder.descriptor(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode) && status.st_uid == ::geteuid())
      ::unlinkat(folder.descriptor(), name.c_str(), 0);
  }
}
