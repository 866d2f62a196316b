#include "app/archive_run.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <memory>
#include <thread>

#include "app/collection_entry.h"
#include "app/run_console.h"
#include "base/printable.h"

namespace {

using Runs = std::vector<std::unique_ptr<CollectionRun>>;

std::vector<CollectionRun*> pointers(const Runs& runs) {
  std::vector<CollectionRun*> all;
  for (const std::unique_ptr<CollectionRun>& run : runs) all.push_back(run.get());
  return all;
}

constexpr std::uint64_t kDescriptorsOfTheRun = 64;
constexpr std::uint64_t kDescriptorsPerJob = 16;

// The files a collection claims, which its group holds in memory as requests and results while
// they are fetched: none for one that failed before.
std::size_t claimedFiles(const CollectionRun& run, bool withThumbnails) {
  if (run.outcome != CollectionRun::Outcome::going) return 0;
  std::size_t files = withThumbnails ? run.collection.imageSet.images.size() : 0;
  for (const CoordSystem& system : run.collection.coordSystems) files += system.pointFileCount;
  return files;
}

// The soft limit of open files, 0 for none.
std::uint64_t openFilesLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return limit.rlim_cur;
}

// SIGINT, SIGTERM and SIGHUP (the terminal gone) stop the run, but not one the process was
// started ignoring (nohup ignores SIGHUP, a shell SIGINT for a job in the background): blocked, it
// would reach the waiting thread all the same. SIGUSR1, sent by the run itself to the thread that
// waits for them, tells that thread the run is over.
sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN)
      sigaddset(&set, signal);
  }
  sigaddset(&set, SIGUSR1);
  return set;
}

// The collections of one run over a list: which were taken, what became of them, and where
// their lines go.
class Archive {
 public:
  Archive(HttpClient& client, const ServiceSettings& settings, CollectionList& list,
          const ArchiveOptions& options)
      : client_(client),
        settings_(settings),
        list_(list),
        options_(options),
        console_(!options.quiet, options.total),
        taken_(options.shard) {}

  int run(ArchiveTally* tally);

 private:
  // Groups one after another, until the list is done; what throws ends the lane.
  void runLane(std::exception_ptr& failure);
  // Up to `count` collections off the list, none when it is done.
  Runs nextFromList(std::size_t count);
  // The next group whose files are to be fetched, its descriptors and JSON fetched, and the
  // files it claims, which count as in flight until groupDone(); none when the list is done.
  // Waits while the group would not be admitted beside the groups in flight.
  Runs nextGroup(std::size_t& files);
  void groupDone(std::size_t files);
  // With a wait: the pause (but before the first), then one collection, prepared alone.
  Runs nextAfterWait(std::unique_lock<std::mutex>& lock);
  // Takes that many groups off the list and fetches their descriptors and JSON (the lock let go
  // meanwhile), then queues them.
  void prepareBatch(std::unique_lock<std::mutex>& lock, std::size_t groups);
  void fetchFiles(const Runs& group);
  void settle(CollectionRun& run);
  void waitForStop();

  HttpClient& client_;
  const ServiceSettings& settings_;
  CollectionList& list_;
  const ArchiveOptions& options_;
  RunConsole console_;
  static constexpr unsigned kLanes = 2;
  // Groups whose descriptors and JSON are fetched at once.
  static constexpr std::size_t kGroupsPrepared = 8;
  // Files whose requests and results the groups being fetched hold at most, together: as many as
  // the largest collection may claim, so that -j does not multiply the memory a run takes.
  static constexpr std::size_t kFilesInFlight = 1000000;
  std::size_t groupSize_ = 1;
  // Guards prepared_ and what reads the list: list_, taken_ and listFailed_.
  std::mutex queueMutex_;
  std::deque<std::unique_ptr<CollectionRun>> prepared_;  // waiting for their files, in order
  bool preparedAny_ = false;                             // a first group was taken
  int preparing_ = 0;                                    // lanes preparing a batch
  TakenIdentifiers taken_;                               // each fetched once
  bool listFailed_ = false;
  std::size_t filesInFlight_ = 0;       // claimed by the groups being fetched, under queueMutex_
  std::condition_variable groupEnded_;  // told when a group's files are no longer in flight
  std::atomic<std::size_t> begun_{0};   // collections taken off the list
  std::atomic<std::size_t> filesStored_{0};  // as the batches tell, exact once each batch is over
  std::mutex tallyMutex_;
  ArchiveTally tally_;
};

Runs Archive::nextFromList(std::size_t count) {
  Runs group;
  NamedCollection named;
  while (group.size() < count && !listFailed_) {
    try {
      if (!list_.next(named)) break;
    } catch (const std::exception& error) {
      console_.error(printable(error.what()));
      listFailed_ = true;
      break;
    }
    const std::string id = identifierOf(named.text);
    if (id.empty()) {
      // Failed from the start, its line printed in its place among the others.
      group.push_back(std::make_unique<CollectionRun>("", Report(true, options_.quiet)));
      group.back()->report.err(invalidEntryLine(settings_, named));
      group.back()->outcome = CollectionRun::Outcome::failed;
      ++begun_;
      continue;
    }
    if (!taken_.take(id)) continue;
    ++begun_;
    group.push_back(std::make_unique<CollectionRun>(id, Report(true, options_.quiet, id),
                                                    viewerUrl(settings_, id)));
  }
  return group;
}

void Archive::runLane(std::exception_ptr& failure) {
  try {
    for (;;) {
      // Declared first, so that it ends last: what the group holds goes before another group
      // may take its place, and a lane that fails lets the others on.
      struct InFlight {
        Archive& archive;
        std::size_t files = 0;
        ~InFlight() { archive.groupDone(files); }
      } inFlight{*this};
      Runs group = nextGroup(inFlight.files);
      if (group.empty()) break;
      fetchFiles(group);
    }
  } catch (...) {
    failure = std::current_exception();
  }
}

void Archive::prepareBatch(std::unique_lock<std::mutex>& lock, std::size_t groups) {
  Runs batch = nextFromList(groupSize_ * groups);
  ++preparing_;
  lock.unlock();
  prepareCollections(client_, settings_, pointers(batch), options_.download,
                     ServiceCalls::pipelined);
  lock.lock();
  --preparing_;
  for (std::unique_ptr<CollectionRun>& run : batch) prepared_.push_back(std::move(run));
}

Runs Archive::nextAfterWait(std::unique_lock<std::mutex>& lock) {
  if (preparedAny_) std::this_thread::sleep_for(options_.wait);
  preparedAny_ = true;
  prepareBatch(lock, 1);
  Runs group;
  for (; !prepared_.empty(); prepared_.pop_front()) group.push_back(std::move(prepared_.front()));
  return group;
}

Runs Archive::nextGroup(std::size_t& files) {
  std::unique_lock<std::mutex> lock(queueMutex_);
  if (options_.wait.count() > 0) {
    Runs group = nextAfterWait(lock);
    files = 0;
    for (const std::unique_ptr<CollectionRun>& run : group)
      files += claimedFiles(*run, options_.download.withThumbnails);
    filesInFlight_ += files;
    return group;
  }
  std::size_t count = 0;
  for (;;) {
    // The first group goes alone, so that files are on the way early; both lanes may prepare at
    // once, each on a connection of its own.
    if (prepared_.empty()) prepareBatch(lock, preparedAny_ ? kGroupsPrepared : 1);
    preparedAny_ = true;
    if (prepared_.empty()) break;  // the list is done
    std::vector<std::size_t> claimed;
    for (std::size_t i = 0; i < prepared_.size() && i < groupSize_; ++i)
      claimed.push_back(claimedFiles(*prepared_[i], options_.download.withThumbnails));
    count = collectionsAdmitted(claimed, filesInFlight_, groupSize_, kFilesInFlight);
    if (count > 0) break;
    groupEnded_.wait(lock);  // another lane's group is in flight: it ends
  }
  Runs group;
  files = 0;
  for (; count > 0; --count) {
    files += claimedFiles(*prepared_.front(), options_.download.withThumbnails);
    group.push_back(std::move(prepared_.front()));
    prepared_.pop_front();
  }
  filesInFlight_ += files;
  // When what is left would not give the other lane a group, the next groups are prepared now,
  // while the other lane's files arrive, rather than once both lanes have run out.
  if (!group.empty() && prepared_.size() < groupSize_ && preparing_ == 0)
    prepareBatch(lock, kGroupsPrepared);
  return group;
}

void Archive::groupDone(std::size_t files) {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    filesInFlight_ -= files;
  }
  groupEnded_.notify_all();
}

void Archive::fetchFiles(const Runs& group) {
  // The console adds what each batch brought since it last told; so does the count of files
  // stored, made exact (without the files given up) once the batch is over.
  std::size_t told = 0;
  std::uint64_t bytes = 0;
  const FetchProgress progress = [this, &told, &bytes](const FetchStatus& status) {
    const std::size_t fetched = status.done - std::min(status.done, status.present);
    const std::size_t more = fetched - std::min(fetched, told);
    filesStored_ += more;
    if (console_.wanted()) console_.arrived(more, status.bytes - std::min(status.bytes, bytes));
    told = std::max(told, fetched);
    bytes = std::max(bytes, status.bytes);
  };
  const std::vector<CollectionRun*> runs = pointers(group);
  try {
    const std::vector<CollectionFiles> files =
        fetchCollectionFiles(client_, runs, options_.download, progress);
    std::size_t stored = 0;
    for (const CollectionFiles& each : files) stored += each.stored.size();
    filesStored_ += stored;
    filesStored_ -= told;
    finishCollections(runs, files, options_.download);
  } catch (const std::exception& error) {
    failCollections(runs, error.what());
  }
  for (CollectionRun* run : runs) settle(*run);
}

void Archive::settle(CollectionRun& run) {
  {
    std::lock_guard<std::mutex> lock(tallyMutex_);
    if (run.outcome == CollectionRun::Outcome::complete)
      ++tally_.complete;
    else if (run.outcome == CollectionRun::Outcome::incomplete)
      ++tally_.incomplete;
    else
      ++tally_.failed;
    if (run.outcome != CollectionRun::Outcome::complete && !run.collection.identifier.empty())
      tally_.unfinished.push_back(run.collection.identifier);
  }
  console_.print(run.report);
  console_.collectionDone();
}

void Archive::waitForStop() {
  const sigset_t set = stopSignals();
  siginfo_t info{};
  int signal = 0;
  do {
    signal = sigwaitinfo(&set, &info);
  } while (signal == SIGUSR1 && info.si_pid != getpid());  // only the run itself ends it
  if (signal == SIGUSR1 || signal < 0) return;
  // No block is half printed: the console is held from here to the end of the process.
  std::unique_lock<std::mutex> console = console_.end();
  ArchiveTally tally;
  {
    std::lock_guard<std::mutex> lock(tallyMutex_);
    tally = tally_;
  }
  std::cout << std::flush;
  std::cerr << "interrupted: " << tally.complete << " of " << begun_ << " collections complete, "
            << filesStored_ << (filesStored_ == 1 ? " file" : " files")
            << " stored; run again to fetch the rest" << std::endl
            << tallyLine(tally) << std::endl;
  // Every file is written under a temporary name and renamed whole: ending here leaves no
  // half-written file under its name, and the next run removes the temporaries.
  _exit(128 + signal);
}

int Archive::run(ArchiveTally* tally) {
  // Told to end (once the tally is out, or when the run fails) before the archive goes.
  struct Stopper {
    std::thread thread;
    ~Stopper() {
      pthread_kill(thread.native_handle(), SIGUSR1);
      thread.join();
    }
  } stopper{std::thread([this] { waitForStop(); })};
  // Two lanes, each taking a group, fetching its descriptors and JSON, then its files: while one
  // lane's files arrive, the other asks for its next group's, so that neither the connections nor
  // the pipelines wait for a group to end.
  const std::uint64_t openFiles = openFilesLimit();
  const unsigned jobs = options_.wait.count() > 0 ? 1 : jobsWithin(options_.jobs, openFiles);
  if (options_.wait.count() == 0 && jobs < options_.jobs)
    console_.error("-j " + std::to_string(options_.jobs) + " lowered to " + std::to_string(jobs) +
                   " for " + std::to_string(openFiles) + " open files (ulimit -n)");
  const unsigned lanes = std::min(jobs, kLanes);
  groupSize_ = (jobs + lanes - 1) / lanes;
  std::vector<std::exception_ptr> failures(lanes);
  std::vector<std::thread> threads;
  for (unsigned lane = 1; lane < lanes; ++lane)
    threads.emplace_back([this, &failures, lane] { runLane(failures[lane]); });
  runLane(failures[0]);
  for (std::thread& thread : threads) thread.join();
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
  // A list left empty by whatever should have written it is no success.
  const bool namedNone = !listFailed_ && list_.namedNone();
  {
    std::unique_lock<std::mutex> console = console_.end();
    std::lock_guard<std::mutex> lock(tallyMutex_);
    std::cerr << printable(namedNone ? list_.namedNoneLine() : tallyLine(tally_)) << std::endl;
  }
  tally_.filesStored = filesStored_;
  if (tally) *tally = tally_;
  if (listFailed_ || namedNone) return 2;
  return tally_.incomplete == 0 && tally_.failed == 0 ? 0 : 1;
}

}  // namespace

std::string tallyLine(const ArchiveTally& tally) {
  const std::size_t total = tally.complete + tally.incomplete + tally.failed;
  std::string line = std::to_string(total) + (total == 1 ? " collection" : " collections");
  std::string parts;
  auto add = [&parts](std::size_t count, const std::string& text) {
    if (count == 0) return;
    parts += (parts.empty() ? ": " : ", ") + std::to_string(count) + " " + text;
  };
  add(tally.complete, "complete");
  add(tally.incomplete, "incomplete (run again to fetch what is missing)");
  add(tally.failed, "failed");
  return line + parts;
}

std::size_t collectionsAdmitted(const std::vector<std::size_t>& claimed, std::size_t inFlight,
                                std::size_t most, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t files = inFlight; count < claimed.size() && count < most; ++count) {
    if (files + claimed[count] > limit) break;
    files += claimed[count];
  }
  if (count == 0 && inFlight == 0 && !claimed.empty() && most > 0) return 1;
  return count;
}

unsigned jobsWithin(unsigned jobs, std::uint64_t openFiles) {
  if (openFiles == 0) return jobs;
  const std::uint64_t spare =
      openFiles > kDescriptorsOfTheRun ? openFiles - kDescriptorsOfTheRun : 0;
  return static_cast<unsigned>(
      std::clamp<std::uint64_t>(spare / kDescriptorsPerJob, 1, std::max(jobs, 1u)));
}

void holdStopSignals() {
  const sigset_t set = stopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

namespace {

// Each collection prepared ahead holds its folder open until it ends (at -j 64 some six hundred
// collections may be on their way), each in flight its inner folders too: the soft limit on
// descriptors, often 1024 below a far higher hard limit, would lower -j where the hard one lets
// it be.
void raiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);  // the soft limit stays where it was when this fails
}

}  // namespace

int runArchive(HttpClient& client, const ServiceSettings& settings, CollectionList& list,
               const ArchiveOptions& options, ArchiveTally* tally) {
  raiseDescriptorLimit();
  Archive archive(client, settings, list, options);
  return archive.run(tally);
}
