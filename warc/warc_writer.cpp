#include "warc/warc_writer.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <utility>

namespace {

const std::string kSuffix = ".warc.gz";

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::string warcFileName(const std::string& base, int number) {
  const std::string stem =
      endsWith(base, kSuffix) ? base.substr(0, base.size() - kSuffix.size()) : base;
  if (number < 0) return stem + kSuffix;
  char digits[16];
  std::snprintf(digits, sizeof digits, "-%05d", number);
  return stem + digits + kSuffix;
}

bool readWarcMaxSize(const std::string& text, std::uint64_t& bytes) {
  if (text == "inf" || text == "0") {
    bytes = 0;
    return true;
  }
  const std::size_t digits = text.find_first_not_of("0123456789.");
  const std::string number = text.substr(0, digits);
  if (number.empty() || number.front() == '.' || number.find('.') != number.rfind('.') ||
      number.size() > 20)
    return false;
  const std::string suffix = digits == std::string::npos ? "" : text.substr(digits);
  static const std::string kSuffixes = "kmgt";
  double scale = 1;
  if (suffix.size() > 1) return false;
  if (suffix.size() == 1) {
    const std::size_t power = kSuffixes.find(static_cast<char>(suffix[0] | 0x20));
    if (power == std::string::npos) return false;
    scale = std::pow(1024.0, static_cast<double>(power + 1));
  }
  const double value = std::stod(number) * scale;
  if (value < 1 || value >= 1.8e19) return false;
  bytes = static_cast<std::uint64_t>(value);
  return true;
}

// The first file is begun here, before the thread takes any job, so that a --warc FILE that
// cannot be written is told before the run fetches anything.
WarcWriter::WarcWriter(WarcSettings settings)
    : settings_(std::move(settings)),
      compressing_(kCompressingThreads, settings_.queueBytes),
      thread_(1, settings_.queueBytes) {
  startFile();
}

WarcWriter::~WarcWriter() { (void)closeAtBoundary(); }

bool WarcWriter::write(Exchange exchange) {
  const std::size_t bytes = exchange.request.size() + exchange.response.size();
  return queue([exchange = std::move(exchange)] { return exchangeRecords(exchange); }, bytes);
}

bool WarcWriter::write(std::string viewerUrl, std::string manifest) {
  const auto time = std::chrono::system_clock::now();
  const std::size_t bytes = manifest.size();
  return queue(
      [viewerUrl = std::move(viewerUrl), manifest = std::move(manifest), time] {
        return std::vector<WarcRecord>{manifestRecord(viewerUrl, manifest, time)};
      },
      bytes);
}

bool WarcWriter::queue(std::function<std::vector<WarcRecord>()> build, std::size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_ || failed_) return false;
  // The writer thread takes the captures in the order given, each once its members are made;
  // the members are asked for first, so that the writer never waits on one that was not.
  auto task = std::make_shared<std::packaged_task<std::string()>>(
      [this, build = std::move(build)] { return compress(build); });
  std::shared_future<std::string> members = task->get_future().share();
  compressing_.give([task] { (*task)(); }, bytes);
  thread_.give([this, members] { writeCapture(members); }, bytes);
  return true;
}

Status WarcWriter::finish() { return close(false); }

Status WarcWriter::closeAtBoundary() { return close(true); }

Status WarcWriter::close(bool dropQueued) {
  if (dropQueued) dropping_ = true;  // before the lock, which a write() waiting for room holds
  std::lock_guard<std::mutex> lock(mutex_);
  if (!closed_) {
    closed_ = true;
    thread_.finish();
    compressing_.finish();
    if (status_.ok() && file_) {
      try {
        commitFile();
      } catch (const std::exception& error) {
        status_ = Status::failure(error.what());
      }
    }
    file_.reset();
  }
  return status_.ok() ? Status::success() : Status::failure(status_.error());
}

std::string WarcWriter::compress(const std::function<std::vector<WarcRecord>()>& build) const {
  std::string members;
  if (dropping_ || failed_) return members;
  for (const WarcRecord& record : build()) members += gzipMember(recordBytes(record));
  return members;
}

// Every capture is whole in one file: the file rolls over before a capture that would take it
// past the maximum, unless the file holds no capture yet (a capture larger than the maximum by
// itself then makes a file of its own larger than it).
void WarcWriter::writeCapture(const std::shared_future<std::string>& made) {
  if (dropping_ || failed_) return;
  try {
    const std::string& members = made.get();
    if (dropping_) return;  // made empty, or while the last capture was written
    if (settings_.maxSize > 0 && file_->size() > warcinfoEnd_ &&
        file_->size() + members.size() > settings_.maxSize) {
      commitFile();
      startFile();
    }
    file_->append(members.data(), members.size());
  } catch (const std::exception& error) {
    status_ = Status::failure(error.what());
    failed_ = true;
    file_.reset();  // its temporary goes: a member may have been cut short in it
  }
}

void WarcWriter::startFile() {
  const std::string name = warcFileName(settings_.base, settings_.maxSize > 0 ? number_ : -1);
  ++number_;
  file_ = std::make_unique<AtomicFile>(settings_.folder, name);
  const std::string info = gzipMember(recordBytes(warcinfoRecord(
      settings_.software, settings_.commandLine, name, std::chrono::system_clock::now())));
  file_->append(info.data(), info.size());
  warcinfoEnd_ = file_->size();
  fileName_ = name;
}

void WarcWriter::commitFile() {
  file_->commit();
  file_.reset();
  files_.push_back(fileName_);
}
