#include "pointcloud/background_decoder.h"

#include <vector>

BackgroundDecoder::BackgroundDecoder(Collection& collection, const CollectionFolder& folder,
                                     PointCloudsRead& read)
    : collection_(collection), folder_(folder), read_(read), thread_([this] { run(); }) {}

BackgroundDecoder::~BackgroundDecoder() { finish(); }

void BackgroundDecoder::decode(uint32_t cs, uint32_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.emplace_back(cs, n);
  queued_.notify_one();
}

void BackgroundDecoder::finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finishing_ = true;
    queued_.notify_one();
  }
  if (thread_.joinable()) thread_.join();
}

void BackgroundDecoder::run() {
  std::vector<unsigned char> buffer;
  for (;;) {
    std::pair<uint32_t, uint32_t> file;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      queued_.wait(lock, [this] { return finishing_ || !queue_.empty(); });
      if (queue_.empty()) return;
      file = queue_.front();
      queue_.pop_front();
    }
    // A file that does not read stays unmarked: the read-back after the download reads it again
    // and says what is wrong with it.
    try {
      std::string problem =
          readPointCloudFile(collection_, folder_, file.first, file.second, buffer);
      read_[file.first][file.second] = problem.empty();
    } catch (const std::bad_alloc&) {
      collection_.coordSystems[file.first].pointClouds[file.second] = PointCloud();
    }
  }
}
