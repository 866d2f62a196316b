// Decoding point-cloud files on a thread of its own while the download goes on, so that the
// model is read back by the time the last byte has arrived.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "collection/collection.h"
#include "collection/collection_folder.h"
#include "pointcloud/point_cloud_reader.h"

class BackgroundDecoder {
 public:
  // Decodes into the collection's entries, which must be sized (pointFileCount each), and marks
  // each file it read in `read` (sized the same); nothing else may touch either until finish().
  BackgroundDecoder(Collection& collection, const CollectionFolder& folder, PointCloudsRead& read);
  ~BackgroundDecoder();  // finishes
  BackgroundDecoder(const BackgroundDecoder&) = delete;
  BackgroundDecoder& operator=(const BackgroundDecoder&) = delete;

  // File n of coordinate system cs is stored under its name: decode it.
  void decode(uint32_t cs, uint32_t n);
  // Decodes what is queued, then stops the thread.
  void finish();

 private:
  void run();

  Collection& collection_;
  const CollectionFolder& folder_;
  PointCloudsRead& read_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::pair<uint32_t, uint32_t>> queue_;
  bool finishing_ = false;
  std::thread thread_;
};
