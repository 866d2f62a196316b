/*
 * Collects bytes in a temporary file and renames it over the target on commit, so the target's
 * name leads to the old content or the complete new one. The temporary file is opened by the first
 * append, or by commit if there was none, and descriptor_ is -1 while nothing is open.
 */
#include "http/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

[[noreturn]] void throwFileError(const std::string& path, const char* what) {
  throw std::runtime_error(path + ": cannot " + what + ": " + std::strerror(errno));
}

}  // namespace

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)), temporary_(path_ + ".part") {}

AtomicFile::~AtomicFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
  // commit gives up the descriptor first, so this removes only an abandoned write.
  if (descriptor_ >= 0 && !committed_) std::remove(temporary_.c_str());
}

void AtomicFile::open() {
  descriptor_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (descriptor_ < 0) throwFileError(path_, "write");
}

void AtomicFile::append(const char* data, std::size_t size) {
  if (descriptor_ < 0) open();
  while (size > 0) {
    ssize_t written = ::write(descriptor_, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) throwFileError(path_, "write");
    // write may take fewer bytes than offered: if 4 of 10 go out, the loop continues with the
    // remaining 6.
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void AtomicFile::commit() {
  if (descriptor_ < 0) open();
  int descriptor = descriptor_;
  // Cleared before close so that the destructor cannot close the same descriptor again.
  descriptor_ = -1;
  if (::close(descriptor) != 0) {
    int saved = errno;
    std::remove(temporary_.c_str());
    errno = saved;
    throwFileError(path_, "write");
  }
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    // remove may overwrite errno, which the message needs.
    int saved = errno;
    std::remove(temporary_.c_str());
    errno = saved;
    throwFileError(path_, "store");
  }
  committed_ = true;
}

void writeFileAtomically(const std::string& path, const std::string& bytes) {
  AtomicFile file(path);
  file.append(bytes.data(), bytes.size());
  file.commit();
}
