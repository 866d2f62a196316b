#include "pointcloud/background_decoder.h"

#include <utility>

BackgroundDecoder::BackgroundDecoder(Collection& collection, PointCloudsRead& read,
                                     std::size_t maxQueuedBytes)
    : collection_(collection), read_(read), maxQueuedBytes_(maxQueuedBytes) {
  for (int i = 0; i < kThreads; ++i) threads_.emplace_back([this] { run(); });
}

BackgroundDecoder::~BackgroundDecoder() { finish(); }

void BackgroundDecoder::decode(uint32_t cs, uint32_t n, std::string& bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  // One file is always taken, whatever its size.
  taken_.wait(lock, [this] { return queue_.empty() || queuedBytes_ <= maxQueuedBytes_; });
  queuedBytes_ += bytes.size();
  queue_.push_back({cs, n, std::move(bytes)});
  if (!spare_.empty()) {
    bytes.swap(spare_.back());
    spare_.pop_back();
  }
  bytes.clear();
  queued_.notify_one();
}

void BackgroundDecoder::finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finishing_ = true;
    queued_.notify_all();
  }
  for (std::thread& thread : threads_)
    if (thread.joinable()) thread.join();
}

void BackgroundDecoder::run() {
  for (;;) {
    File file;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      queued_.wait(lock, [this] { return finishing_ || !queue_.empty(); });
      if (queue_.empty()) return;
      file = std::move(queue_.front());
      queue_.pop_front();
      queuedBytes_ -= file.bytes.size();
      taken_.notify_all();
    }
    // A file that does not decode stays unmarked: the read-back after the download reads it again
    // and says what is wrong with it.
    PointCloud& cloud = collection_.coordSystems[file.cs].pointClouds[file.n];
    try {
      const auto* data = reinterpret_cast<const unsigned char*>(file.bytes.data());
      read_[file.cs][file.n] = decodePointCloud(data, file.bytes.size(), cloud).empty();
    } catch (const std::bad_alloc&) {
      cloud = PointCloud();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Enough to serve the network while this thread keeps up; more would only hold memory.
    if (spare_.size() < 2) spare_.push_back(std::move(file.bytes));
  }
}
