// The WARC file of a run (--warc FILE): records handed over by the threads that made the
// exchanges are built, digested and gzipped one member each on a writer thread of its own, and
// appended under a temporary name until the file is closed and renamed to its final name. With a
// maximum size the archive rolls over, at a record boundary, into numbered files, each a whole
// WARC file with its own warcinfo record first.
//
// Threads: write() from any thread, at once; finish() and closeAtBoundary() from any one thread
// (not from a signal handler: they take locks and join), after which write() takes nothing;
// files() once either has returned. The file itself is touched only by the writer thread, and by
// the closing call once that thread has stopped; the compressing threads touch only the capture
// each was given.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/open_folder.h"
#include "base/status.h"
#include "base/workers.h"
#include "warc/records.h"

// The name of the archive's file: "FILE.warc.gz", or "FILE-00002.warc.gz" for `number` 2 of an
// archive that rolls over (numbered from 0, as soon as a maximum size is set). A ".warc.gz" the
// user already ended FILE with is not doubled.
std::string warcFileName(const std::string& base, int number);

// --warc-max-size's value: bytes, with an optional fraction and a suffix k, m, g or t (powers of
// 1024, either case); "0" and "inf" for no limit, which is 0. False when it is none of these.
bool readWarcMaxSize(const std::string& text, std::uint64_t& bytes);

struct WarcSettings {
  FolderHandle folder;  // where the files go
  std::string base;     // FILE, a name in that folder
  // The largest a file grows to, unless one capture alone is larger; 0: no limit.
  std::uint64_t maxSize = 0;
  std::string software;     // "vantora-download/1.3.0"
  std::string commandLine;  // as commandLineWithoutSecrets() gives it
  // While what is handed over and not yet written weighs this much or more, write() waits.
  std::size_t queueBytes = std::size_t{64} << 20;
};

class WarcWriter {
 public:
  // Captures gzipped at once: one thread gzips some 30 MB a second at the fastest level, less
  // than a run receives on a fast path; with fewer, the end of a run waits for its archive
  // (bench/warc_cost: 1.15x the run's time with four, 1.07x with eight).
  static constexpr std::size_t kCompressingThreads = 8;

  // Begins the first file with its warcinfo record, then starts the writer thread. Throws
  // std::runtime_error naming the file when it cannot be begun.
  explicit WarcWriter(WarcSettings settings);
  ~WarcWriter();  // closeAtBoundary(), unless closed already
  WarcWriter(const WarcWriter&) = delete;
  WarcWriter& operator=(const WarcWriter&) = delete;

  // Queue copies of the capture, to be written as a whole into one file. False, and nothing
  // queued, once the writer was closed or failed: the reason comes from the closing call.
  bool write(Exchange exchange);
  bool write(std::string viewerUrl, std::string manifest);  // a collection's manifest record
  // Writes everything queued, closes the file and gives it its final name. Ok, or the first
  // failure (writing, renaming), naming the file; a file that failed is not left behind, those
  // that rolled over before it are.
  Status finish();
  // For a run that was interrupted: the record being written is completed, what is still queued is
  // dropped (so that the end is not held up by compressing it), and the file is closed at that
  // record boundary and given its final name, holding every record written so far. Then as
  // finish(); safe to call again, and after finish(), when it only returns its status.
  Status closeAtBoundary();
  // The final names of the files written, in order (after the closing call).
  const std::vector<std::string>& files() const { return files_; }

 private:
  Status close(bool dropQueued);
  bool queue(std::function<std::vector<WarcRecord>()> build, std::size_t bytes);
  // On a compressing thread: the capture's gzip members, none once dropping or failed.
  std::string compress(const std::function<std::vector<WarcRecord>()>& build) const;
  // On the writer thread:
  void writeCapture(const std::shared_future<std::string>& members);
  void startFile();
  void commitFile();

  const WarcSettings settings_;
  std::mutex mutex_;  // serializes write() and the closing calls
  bool closed_ = false;
  std::atomic<bool> dropping_{false};
  Status status_ = Status::success();  // the writer thread's first failure; read after it stopped
  std::atomic<bool> failed_{false};
  std::unique_ptr<AtomicFile> file_;
  std::string fileName_;  // its final name
  int number_ = 0;
  std::uint64_t warcinfoEnd_ = 0;  // the file's size after its warcinfo record
  std::vector<std::string> files_;
  Workers compressing_;
  Workers thread_;  // last: it stops before what its jobs use goes, the compressing threads first
};
