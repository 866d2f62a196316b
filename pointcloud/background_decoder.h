// Decoding point-cloud files on threads of their own while the download goes on, so that the
// model is read back by the time the last byte has arrived.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "collection/collection.h"
#include "pointcloud/point_cloud_reader.h"

class BackgroundDecoder {
 public:
  // Decodes into the collection's entries, which must be sized (pointFileCount each), and marks
  // each file it read in `read` (sized the same); nothing else may touch either until finish().
  BackgroundDecoder(Collection& collection, PointCloudsRead& read,
                    std::size_t maxQueuedBytes = kMaxQueuedBytes);
  ~BackgroundDecoder();  // finishes
  BackgroundDecoder(const BackgroundDecoder&) = delete;
  BackgroundDecoder& operator=(const BackgroundDecoder&) = delete;

  // File n of coordinate system cs is stored under its name and holds `bytes`: they are taken to
  // be decoded, and the buffer of a file decoded earlier is left in their place, so that answer
  // after answer is read into memory already in use. Waits while more than maxQueuedBytes are
  // queued: a decoder slower than the network holds the download back instead of the run's memory
  // growing with it.
  void decode(uint32_t cs, uint32_t n, std::string& bytes);
  // Decodes what is queued, then stops the thread.
  void finish();

 private:
  static constexpr std::size_t kMaxQueuedBytes = 4 * 1024 * 1024;
  // Filling fresh memory with points is slower than a fast network brings the files: two threads
  // keep the decoding from trailing behind the last file.
  static constexpr int kThreads = 2;
  struct File {
    uint32_t cs, n;
    std::string bytes;
  };
  void run();

  Collection& collection_;
  PointCloudsRead& read_;
  std::mutex mutex_;
  std::condition_variable queued_, taken_;
  std::deque<File> queue_;
  std::vector<std::string> spare_;  // buffers of decoded files, for decode() to hand back
  const std::size_t maxQueuedBytes_;
  std::size_t queuedBytes_ = 0;
  bool finishing_ = false;
  std::vector<std::thread> threads_;
};
