// Decoding point-cloud files on other threads while the download goes on, so that the model is
// read back by the time the last byte has arrived.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/workers.h"
#include "collection/collection.h"
#include "pointcloud/point_cloud_reader.h"

class BackgroundDecoder {
 public:
  // Decodes into the collection's entries, which it sizes (sizePointClouds) before the first file
  // is queued (a collection none of whose files arrive holds none of them during the fetch), and
  // marks each file it read in `read` (sized pointFileCount each); nothing else may touch either
  // until finish(),
  // but `whenAllRead`: with it, once every file of the collection is read, it is called on the
  // decoding thread (it must not wait, and may read the collection's points from then on). Each
  // file's points are held or only counted, as `points` says. Decodes on kThreads of `threads`
  // at once (the run's decoding threads), or without them on kThreads of its own.
  BackgroundDecoder(Collection& collection, PointCloudsRead& read,
                    std::size_t maxQueuedBytes = kMaxQueuedBytes,
                    std::function<void()> whenAllRead = {}, Points points = Points::held,
                    ThreadPool* threads = nullptr);
  BackgroundDecoder(const BackgroundDecoder&) = delete;
  BackgroundDecoder& operator=(const BackgroundDecoder&) = delete;

  // File n of coordinate system cs is stored under its name and holds `bytes`: they are taken to
  // be decoded, and the buffer of a file decoded earlier is left in their place, so that answer
  // after answer is read into memory already in use. Waits while maxQueuedBytes or more are
  // queued: a decoder slower than the network holds the download back instead of the run's memory
  // growing with it.
  void decode(uint32_t cs, uint32_t n, std::string& bytes);
  // Waits until what is queued is decoded (as the decoder's end does).
  void finish();

  static constexpr std::size_t kMaxQueuedBytes = 4 * 1024 * 1024;
  // Filling fresh memory with points is slower than a fast network brings the files: two threads
  // keep the decoding from trailing behind the last file.
  static constexpr std::size_t kThreads = 2;

 private:
  void decodeFile(uint32_t cs, uint32_t n, std::string& bytes);

  Collection& collection_;
  PointCloudsRead& read_;
  std::function<void()> whenAllRead_;
  Points points_;
  std::atomic<std::size_t> unread_;  // files of the collection not read yet
  std::once_flag sized_;             // the entries, by the first decode()
  std::mutex spareMutex_;
  std::vector<std::string> spare_;  // buffers of decoded files, for decode() to hand back
  Workers workers_;                 // last, so that it stops before what its jobs use goes
};
