// The run over a list of collections, made once in main: a collection named alone is a list of
// one. The collections are taken off the list as the run plan says, their descriptor calls made
// a round at a time ahead of their files, each one's JSON asked for as soon as its own call is
// answered, the files of several sent in one batch while
// the next batch's are already on their way; each collection's lines are printed as its
// presentation says, and a tally at the end.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/collection_entry.h"
#include "app/collection_list.h"
#include "app/command_line.h"
#include "app/download.h"
#include "app/run_console.h"
#include "app/run_plan.h"
#include "app/run_threads.h"
#include "http/client.h"
#include "http/url.h"
#include "service/service_settings.h"

struct RunOptions {
  DownloadOptions download;  // download.shown: what the run prints and writes beside the files
  unsigned jobs = 64;        // collections whose files are in flight at most
  bool quiet = false;
  Shard shard;
  long long total = -1;  // collections the run will take, when known (for the progress line)
  // The pause before each collection after the first: with one, the collections go one at a time
  // (their service calls and files alike), whatever `jobs` says, to spare the service.
  std::chrono::milliseconds wait{0};
  // Alone, a collection's descriptor call is a lone request whose sending direction ends after
  // it; with others to follow, the calls go pipelined on a connection kept warm.
  ServiceCalls calls = ServiceCalls::pipelined;
};

// One collection named alone on the command line: its lines written as they come, the progress
// line of its files, no tally; its descriptor call a lone request. Without options it prints and
// writes exactly what it always has.
RunOptions aloneRunOptions(DownloadOptions download, bool withOptions);

// What the collections came to.
struct ArchiveTally {
  std::size_t complete = 0, incomplete = 0, failed = 0;
  std::vector<std::string> unfinished;  // the identifiers of those not complete, as they ended
};

// "50 collections: 47 complete, 2 incomplete (run again to fetch what is missing), 1 failed",
// naming only the outcomes that occurred.
std::string tallyLine(const ArchiveTally& tally);

// The collections a run over a list has in flight at once within `openFiles` descriptors (the
// RLIMIT_NOFILE soft limit; 0 for no limit): `jobs`, or fewer when they would not fit, at least
// one. A fixed set goes to the connections, the storing queue and the standard streams; each
// collection in flight brings about sixteen more: its folder's lock and those of the collections
// prepared ahead on its behalf, its folders, the file of each answer being received or stored.
unsigned jobsWithin(unsigned jobs, std::uint64_t openFiles);

// Blocks SIGINT, SIGTERM and SIGHUP (those not ignored) in the calling thread and in every thread
// it starts from now on, so that the run's stop thread takes them; to be called before any other
// thread is started, when the run shows a tally.
void holdStopSignals();

// The run's threads and what each may touch: app/run_threads.h. The console guards itself
// (RunConsole); begun_ and filesStored_ are counted by any lane; everything else of the run is
// guarded by mutex_.
class CollectionsRun {
 public:
  // Makes the run's threads and gives the client its connection and storing threads.
  CollectionsRun(HttpClient& client, const ServiceSettings& settings, const RunOptions& options);
  ~CollectionsRun();  // ends the client's openings ahead before the threads go
  CollectionsRun(const CollectionsRun&) = delete;
  CollectionsRun& operator=(const CollectionsRun&) = delete;

  // Fetches every collection of the list that falls into the shard, once each: an entry that
  // names none gets a line (with its list's name and line number in front), and fails. With the
  // tally, prints it on standard error at the end; on SIGINT, SIGTERM or SIGHUP it prints
  // "interrupted: 2 of 6 collections complete, 134 files stored; run again to fetch the rest" and
  // the tally so far and exits with 130, 143 or 129 (files already stored stay, and none stands
  // half-written under its name). When the lists and the command line named no collection at all,
  // says so in place of the tally. Returns the exit status: 0 when every collection is complete,
  // 2 when a list could not be read on or named none, else 1. With `tally`, what the collections
  // came to goes there. Throws what a lane could not get past, once every lane has ended.
  int over(CollectionList& list, ArchiveTally* tally = nullptr);

 private:
  using Runs = std::vector<std::unique_ptr<CollectionRun>>;
  // Two sending files, one making a round of service calls ahead, one fetching the JSONs of the
  // collections whose descriptors are in, as they come.
  static constexpr unsigned kLanes = 4;
  // A round of descriptor calls, from the lane that makes them to the one that fetches the JSONs
  // of its collections: it passes on with its first answer, each of its collections going on to
  // its JSON as its own answer is stored, the rest once the calls are over.
  struct Round {
    Runs runs;  // touched by the calls' lane only until the calls go
    // What became of each call: of one whose answer stands stored as soon as it does, of every
    // one once the calls are over.
    std::vector<std::optional<DescriptorCall>> calls;
    bool callsOver = false;
    bool passedOn = false;  // to described_
  };

  void lane();
  void runStep(const PlanStep& step, std::unique_lock<std::mutex>& lock);
  Runs takeFromList(std::size_t count);  // with mutex_ held
  void askDescriptors(const PlanStep& step, std::unique_lock<std::mutex>& lock);
  void passOn(const std::shared_ptr<Round>& round);  // with mutex_ held
  void askJsons(std::size_t count, std::unique_lock<std::mutex>& lock);
  bool jsonAtService(const CollectionRun& run) const;  // its JSON URL has the service's origin
  void sendFiles(std::size_t count, std::unique_lock<std::mutex>& lock);
  void fetchFiles(const Runs& group);
  bool lastBatch();  // the list done, nothing prepared, being prepared or in another batch
  void settle(CollectionRun& run);
  void waitForStop();
  // The log's last line: the tally and the exit status.
  void logRunEnd(const ArchiveTally& tally, int status, bool interrupted);

  HttpClient& client_;
  const ServiceSettings& settings_;
  std::optional<Origin> service_;  // the origin the service calls go to, when its host is valid
  const RunOptions& options_;
  PlanLimits limits_;
  RunConsole console_;

  std::mutex mutex_;                 // guards everything below but the atomics
  std::condition_variable changed_;  // told when a step ends
  CollectionList* list_ = nullptr;
  TakenIdentifiers taken_;  // each fetched once
  bool listFailed_ = false;
  PlanState plan_;
  std::deque<std::shared_ptr<Round>> described_;         // waiting for their JSONs, in order
  std::deque<std::unique_ptr<CollectionRun>> prepared_;  // waiting for their files, in order
  std::exception_ptr failure_;                           // the first a lane could not get past
  ArchiveTally tally_;
  std::atomic<std::size_t> begun_{0};        // collections taken off the list
  std::atomic<std::size_t> filesStored_{0};  // as the batches tell, exact once each batch is over
  RunThreads threads_;                       // last: made once the rest is, gone before it
};
