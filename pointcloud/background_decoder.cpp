/*
 * Takes each point-cloud file's bytes in decode(), queues them to worker threads, and lets
 * decodeFile() fill the collection's entry and mark the file as read. Used buffers travel back
 * through spare_ under spareMutex_, and unread_ counts down to the call that reports the
 * collection complete.
 */
#include "pointcloud/background_decoder.h"

#include <memory>
#include <utility>

namespace {

std::size_t fileCount(const Collection& collection) {
  std::size_t files = 0;
  for (const CoordSystem& system : collection.coordSystems) files += system.pointFileCount;
  return files;
}

}  // namespace

BackgroundDecoder::BackgroundDecoder(Collection& collection, PointCloudsRead& read,
                                     std::size_t maxQueuedBytes, std::function<void()> whenAllRead,
                                     Points points, ThreadPool* threads)
    : collection_(collection),
      read_(read),
      whenAllRead_(std::move(whenAllRead)),
      points_(points),
      unread_(fileCount(collection)),
      workers_(threads ? Workers(*threads, kThreads, maxQueuedBytes)
                       : Workers(kThreads, maxQueuedBytes)) {}

void BackgroundDecoder::decode(uint32_t cs, uint32_t n, std::string& bytes) {
  std::call_once(sized_, [this] { sizePointClouds(collection_); });
  // Held by shared_ptr so that the job can be copied and still own the one buffer.
  auto file = std::make_shared<std::string>(std::move(bytes));
  {
    std::lock_guard<std::mutex> lock(spareMutex_);
    if (!spare_.empty()) {
      bytes.swap(spare_.back());
      spare_.pop_back();
    }
  }
  bytes.clear();
  const std::size_t size = file->size();
  workers_.give([this, cs, n, file] { decodeFile(cs, n, *file); }, size);
}

void BackgroundDecoder::finish() { workers_.finish(); }

void BackgroundDecoder::decodeFile(uint32_t cs, uint32_t n, std::string& bytes) {
  // A file that does not decode stays unmarked: the read-back after the download reads it again
  // and says what is wrong with it.
  PointCloud& cloud = collection_.coordSystems[cs].pointClouds[n];
  // A file decoded a second time must not count down unread_ again.
  const bool readBefore = read_[cs][n];
  try {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    read_[cs][n] = decodePointCloud(data, bytes.size(), cloud, points_).ok();
  } catch (const std::bad_alloc&) {
    // Out of memory: a half-filled entry is dropped and the mark stays as it was.
    cloud = PointCloud();
  }
  {
    std::lock_guard<std::mutex> lock(spareMutex_);
    // Enough to serve the network while the threads keep up; more would only hold memory.
    if (spare_.size() < 2) spare_.push_back(std::move(bytes));
  }
  // fetch_sub returns the count before it: with three files 3, 2, 1, so one thread alone sees 1
  // and makes the call.
  if (!readBefore && read_[cs][n] && unread_.fetch_sub(1) == 1 && whenAllRead_) whenAllRead_();
}
