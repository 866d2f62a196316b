#include "app/archive_run.h"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <limits>
#include <optional>
#include <thread>

#include "app/progress_line.h"
#include "app/run_warc.h"
#include "base/printable.h"
#include "http/url.h"

namespace {

const char* outcomeName(CollectionRun::Outcome outcome) {
  switch (outcome) {
    case CollectionRun::Outcome::complete:
      return "complete";
    case CollectionRun::Outcome::incomplete:
      return "incomplete";
    default:
      return "failed";
  }
}

constexpr std::uint64_t kDescriptorsOfTheRun = 64;
constexpr std::uint64_t kDescriptorsPerJob = 16;

// The files a collection claims, which its batch holds in memory as requests and results while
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

std::vector<CollectionRun*> pointers(const std::vector<std::unique_ptr<CollectionRun>>& runs) {
  std::vector<CollectionRun*> all;
  for (const std::unique_ptr<CollectionRun>& run : runs) all.push_back(run.get());
  return all;
}

// The -j a run keeps to: one collection at a time with a pause between them, else what the
// descriptors let in flight.
unsigned jobsOfTheRun(const RunOptions& options, RunConsole& console) {
  if (options.wait.count() > 0 || !options.download.shown.blocks) return 1;
  const std::uint64_t openFiles = openFilesLimit();
  const unsigned jobs = jobsWithin(options.jobs, openFiles);
  if (jobs < options.jobs)
    console.error("-j " + std::to_string(options.jobs) + " lowered to " + std::to_string(jobs) +
                  " for " + std::to_string(openFiles) + " open files (ulimit -n)");
  return jobs;
}

}  // namespace

CollectionsRun::CollectionsRun(HttpClient& client, const ServiceSettings& settings,
                               const RunOptions& options)
    : client_(client),
      settings_(settings),
      options_(options),
      console_(
          !options.quiet && options.download.shown.progress == Presentation::Progress::collections,
          options.total),
      taken_(options.shard),
      threads_(options.download.shown.blocks ? kLanes : 1,
               options.download.shown.blocks ? PlanLimits{}.batches : 1,
               options.download.withView) {
  client_.runOn(threads_.connections, threads_.storing);
  if (HttpUrl service; parseHttpUrl("http://" + settings.serviceConnectHost + "/", service).ok())
    service_ = service.origin;
}

CollectionsRun::~CollectionsRun() { client_.endOpenings(); }

CollectionsRun::Runs CollectionsRun::takeFromList(std::size_t count) {
  Runs taken;
  const bool named = options_.download.shown.namedLines;
  const bool held = options_.download.shown.blocks;
  NamedCollection entry;
  while (taken.size() < count && !plan_.listDone) {
    try {
      if (!list_->next(entry)) {
        plan_.listDone = true;
        break;
      }
    } catch (const std::exception& error) {
      console_.error(printable(error.what()));
      listFailed_ = plan_.listDone = true;
      break;
    }
    const std::string id = identifierOf(entry.text);
    if (id.empty()) {
      // Failed from the start, its line printed in its place among the others.
      taken.push_back(std::make_unique<CollectionRun>("", Report(held, options_.quiet)));
      taken.back()->report.err(invalidEntryLine(settings_, entry));
      taken.back()->outcome = CollectionRun::Outcome::failed;
      ++begun_;
      continue;
    }
    if (!taken_.take(id)) continue;
    ++begun_;
    taken.push_back(std::make_unique<CollectionRun>(
        id, Report(held, options_.quiet, named ? id : ""), viewerUrl(settings_, id)));
  }
  plan_.takenAny = plan_.takenAny || !taken.empty();
  return taken;
}

void CollectionsRun::askDescriptors(const PlanStep& step, std::unique_lock<std::mutex>& lock) {
  auto round = std::make_shared<Round>();
  round->runs = takeFromList(step.collections);
  const std::size_t count = round->runs.size();
  if (count == 0) return;
  round->calls.resize(count);
  plan_.describing += count;
  lock.unlock();
  // Told on a storing thread: the collection may go on to its JSON while the other calls go on.
  const CallStored stored = [this, &round](std::size_t i,
                                           const std::shared_ptr<const StoredDigest>& digest) {
    std::lock_guard<std::mutex> guard(mutex_);
    round->calls[i] = DescriptorCall{true, Status::success(), digest};
    passOn(round);
    changed_.notify_all();
  };
  std::exception_ptr failure;
  std::vector<DescriptorCall> calls;
  try {
    if (step.pauseFirst) std::this_thread::sleep_for(options_.wait);
    calls = describeCollections(client_, settings_, pointers(round->runs), options_.download,
                                options_.calls, stored);
  } catch (...) {
    failure = std::current_exception();
    calls.assign(count, {true, Status::failure("not asked"), nullptr});
  }
  lock.lock();
  for (std::size_t i = 0; i < count; ++i) round->calls[i] = std::move(calls[i]);
  round->callsOver = true;
  passOn(round);
  if (failure) std::rethrow_exception(failure);
}

void CollectionsRun::passOn(const std::shared_ptr<Round>& round) {
  if (round->passedOn) return;
  round->passedOn = true;
  plan_.describing -= round->runs.size();
  plan_.described += round->runs.size();
  described_.push_back(round);
}

void CollectionsRun::askJsons(std::size_t count, std::unique_lock<std::mutex>& lock) {
  std::vector<std::shared_ptr<Round>> rounds;
  std::vector<CollectionRun*> runs;  // of every round, in order
  std::vector<std::pair<Round*, std::size_t>> places;
  while (runs.size() < count) {
    rounds.push_back(std::move(described_.front()));
    described_.pop_front();
    for (std::size_t k = 0; k < rounds.back()->runs.size(); ++k) {
      runs.push_back(rounds.back()->runs[k].get());
      places.emplace_back(rounds.back().get(), k);
    }
  }
  plan_.described -= runs.size();
  plan_.jsonsAsked += runs.size();
  // The JSONs go a batch at a time, each of the collections whose descriptors came in while the
  // one before it was fetched. A JSON that the service's own origin serves waits for its round's
  // calls to be over: beside them it would take a connection of its own there, ahead of a call
  // asked again on the next. A file that could not be written stops the step: every collection
  // of it fails, as those of one batch would, with the line printed once.
  std::vector<JsonStanding> standings(runs.size());
  std::vector<CollectionRun*> asked;  // whose JSONs the batches before asked for
  std::string stopped;
  std::exception_ptr failure;
  for (;;) {
    for (std::size_t i = 0; i < runs.size(); ++i) {
      standings[i].answered = places[i].first->calls[places[i].second].has_value();
      standings[i].callsOver = places[i].first->callsOver;
    }
    const JsonPick pick = pickJsons(standings);
    if (pick.fresh.empty() && pick.released.empty()) {
      if (!pick.more) break;
      changed_.wait(lock);
      continue;
    }
    std::vector<DescriptorCall> calls;  // of the fresh ones
    for (std::size_t i : pick.fresh) calls.push_back(*places[i].first->calls[places[i].second]);
    lock.unlock();
    std::vector<std::size_t> held;
    try {
      std::vector<CollectionRun*> batch;
      for (std::size_t i : pick.released) batch.push_back(runs[i]);
      for (std::size_t f = 0; f < pick.fresh.size(); ++f) {
        const std::size_t i = pick.fresh[f];
        takeDescriptor(*runs[i], calls[f]);
        if (!standings[i].callsOver && runs[i]->outcome == CollectionRun::Outcome::going &&
            jsonAtService(*runs[i]))
          held.push_back(i);
        else
          batch.push_back(runs[i]);
      }
      JsonsFetched fetched = fetchCollectionJsons(client_, batch, options_.download, stopped);
      if (stopped.empty()) stopped = std::move(fetched.stopped);
      asked.insert(asked.end(), fetched.asked.begin(), fetched.asked.end());
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    if (failure) break;
    for (std::size_t i : pick.released) standings[i].stage = JsonStage::done;
    for (std::size_t i : pick.fresh) standings[i].stage = JsonStage::done;
    for (std::size_t i : held) standings[i].stage = JsonStage::held;
  }
  plan_.jsonsAsked -= runs.size();
  if (failure) std::rethrow_exception(failure);
  if (!stopped.empty()) {
    lock.unlock();
    failJsonStep(asked, stopped);
    lock.lock();
  }
  for (const std::shared_ptr<Round>& round : rounds)
    for (std::unique_ptr<CollectionRun>& run : round->runs) {
      plan_.prepared.push_back(claimedFiles(*run, options_.download.withThumbnails));
      if (console_.wanted()) console_.known(plan_.prepared.back());
      prepared_.push_back(std::move(run));
    }
}

bool CollectionsRun::jsonAtService(const CollectionRun& run) const {
  HttpUrl json;
  return service_ && parseHttpUrl(run.collection.info.jsonUrl, json).ok() &&
         json.origin == *service_;
}

void CollectionsRun::sendFiles(std::size_t count, std::unique_lock<std::mutex>& lock) {
  Runs group;
  std::size_t files = 0;
  for (; count > 0; --count) {
    files += plan_.prepared.front();
    plan_.prepared.erase(plan_.prepared.begin());
    group.push_back(std::move(prepared_.front()));
    prepared_.pop_front();
  }
  const std::size_t collections = group.size();
  ++plan_.batches;
  plan_.collectionsInFlight += collections;
  plan_.filesInFlight += files;
  lock.unlock();
  std::exception_ptr failure;
  try {
    fetchFiles(group);
    // The last collections' models went in thousands of pieces, each of which the allocator
    // would hand back to the system on its own: together slower than the last files took. What
    // is left goes back with the process instead (glibc only). Not at the start of the program:
    // set then, glibc keeps its mmap threshold fixed for the whole download (a large tree peaked
    // 8 MB higher, 8 % slower), nor while another batch is still on its way (a list of 50 took
    // a fifth longer). A collection run alone is known to be the last only once the list is read
    // on, which may wait for its writer: it is taken as the last.
    if (!options_.download.shown.blocks || lastBatch())
      mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    group.clear();
  } catch (...) {
    failure = std::current_exception();
  }
  lock.lock();
  --plan_.batches;
  plan_.collectionsInFlight -= collections;
  plan_.filesInFlight -= files;
  if (failure) std::rethrow_exception(failure);
}

bool CollectionsRun::lastBatch() {
  std::lock_guard<std::mutex> lock(mutex_);
  return plan_.listDone && plan_.describing + plan_.described + plan_.jsonsAsked == 0 &&
         prepared_.empty() && plan_.batches == 1;
}

void CollectionsRun::runStep(const PlanStep& step, std::unique_lock<std::mutex>& lock) {
  if (step.kind == PlanStep::Kind::askDescriptors)
    askDescriptors(step, lock);
  else if (step.kind == PlanStep::Kind::askJsons)
    askJsons(step.collections, lock);
  else if (step.kind == PlanStep::Kind::sendFiles)
    sendFiles(step.collections, lock);
  else
    changed_.wait(lock);
}

void CollectionsRun::lane() {
  std::unique_lock<std::mutex> lock(mutex_);
  try {
    for (PlanStep step; (step = nextStep(plan_, limits_)).kind != PlanStep::Kind::end;) {
      const bool waits = step.kind == PlanStep::Kind::wait;
      runStep(step, lock);
      if (!waits) changed_.notify_all();
    }
  } catch (...) {
    // This lane ends; the others go on with what is left, and the run throws it at the end.
    if (!failure_) failure_ = std::current_exception();
  }
  changed_.notify_all();
}

void CollectionsRun::fetchFiles(const Runs& group) {
  // The console adds what each batch brought since it last told; so does the count of files
  // stored, made exact (without the files given up) once the batch is over.
  std::size_t told = 0, toldDone = 0;
  std::uint64_t bytes = 0;
  FetchProgress progress = [this, &told, &toldDone, &bytes](const FetchStatus& status) {
    const std::size_t fetched = status.done - std::min(status.done, status.present);
    const std::size_t more = fetched - std::min(fetched, told);
    filesStored_ += more;
    if (console_.wanted())
      console_.arrived(status.done - std::min(status.done, toldDone),
                       status.bytes - std::min(status.bytes, bytes));
    told = std::max(told, fetched);
    toldDone = std::max(toldDone, status.done);
    bytes = std::max(bytes, status.bytes);
  };
  const std::vector<CollectionRun*> runs = pointers(group);
  std::vector<CollectionFiles> files;
  std::string failure;
  {
    // The line of one batch's files, gone before what follows is printed.
    std::optional<ProgressLine> line;
    if (options_.download.shown.progress == Presentation::Progress::files) {
      line.emplace(std::vector<std::string>{"points", "thumbs"}, !options_.quiet);
      progress = line->callback();
    }
    try {
      files = fetchCollectionFiles(client_, runs, options_.download, progress, &threads_.decoding,
                                   &threads_.viewing);
    } catch (const std::exception& error) {
      failure = error.what();
    }
  }
  if (failure.empty()) {
    std::size_t stored = 0;
    for (const CollectionFiles& each : files) stored += each.stored.size();
    filesStored_ += stored;
    filesStored_ -= told;
    finishCollections(runs, files, options_.download, &threads_.viewing);
  } else {
    failCollections(runs, failure);
  }
  for (CollectionRun* run : runs) settle(*run);
}

void CollectionsRun::settle(CollectionRun& run) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (run.outcome == CollectionRun::Outcome::complete)
      ++tally_.complete;
    else if (run.outcome == CollectionRun::Outcome::incomplete)
      ++tally_.incomplete;
    else
      ++tally_.failed;
    if (run.outcome != CollectionRun::Outcome::complete && !run.collection.identifier.empty())
      tally_.unfinished.push_back(run.collection.identifier);
  }
  if (RunLog* log = options_.download.log; log && !run.collection.identifier.empty())
    log->write("end", {{"collection", run.collection.identifier},
                       {"folder", absoluteFolder(run)},
                       {"outcome", outcomeName(run.outcome)},
                       {"stored", run.counts.stored},
                       {"present", run.counts.present},
                       {"missing", run.counts.missing},
                       {"bytes", run.counts.bytes}});
  console_.print(run.report);
  console_.collectionDone();
}

void CollectionsRun::waitForStop() {
  const sigset_t set = stopSignals();
  siginfo_t info{};
  int signal = 0;
  do {
    signal = sigwaitinfo(&set, &info);
  } while (signal == SIGUSR1 && info.si_pid != getpid());  // only the run itself ends it
  if (signal == SIGUSR1 || signal < 0) return;
  if (!options_.download.shown.tally) {
    // A run that shows no tally waits here only for its WARC file, which is kept as far as it
    // came; then the process ends by the signal, as it would have without the file.
    closeWarcAfterStop(*options_.download.warc);
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);
  }
  // No block is half printed: the console is held from here to the end of the process.
  std::unique_lock<std::mutex> console = console_.end();
  ArchiveTally tally;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tally = tally_;
  }
  std::cout << std::flush;
  std::cerr << "interrupted: " << tally.complete << " of " << begun_ << " collections complete, "
            << filesStored_ << (filesStored_ == 1 ? " file" : " files")
            << " stored; run again to fetch the rest" << std::endl
            << tallyLine(tally) << std::endl;
  logRunEnd(tally, 128 + signal, true);
  // Every file is written under a temporary name and renamed whole: ending here leaves no
  // half-written file under its name, and the next run removes the temporaries. The WARC file
  // alone is kept as far as it came.
  if (options_.download.warc) closeWarcAfterStop(*options_.download.warc);
  _exit(128 + signal);
}

int CollectionsRun::over(CollectionList& list, ArchiveTally* tally) {
  const Presentation& shown = options_.download.shown;
  // Told to end (once the tally is out, or when the run fails) before the run goes.
  struct Stopper {
    std::thread thread;
    ~Stopper() {
      if (!thread.joinable()) return;
      pthread_kill(thread.native_handle(), SIGUSR1);
      thread.join();
    }
  } stopper;
  if (shown.tally || options_.download.warc)
    stopper.thread = std::thread([this] { waitForStop(); });
  if (shown.blocks) raiseDescriptorLimit();
  list_ = &list;
  limits_ = planLimits(jobsOfTheRun(options_, console_), options_.wait.count() > 0);
  {
    Workers lanes(threads_.lanes, kLanes, kLanes);
    for (std::size_t more = 0; more < threads_.lanes.threads(); ++more)
      lanes.give([this] { lane(); });
    lane();
  }
  if (failure_) std::rethrow_exception(failure_);
  // A list left empty by whatever should have written it is no success.
  const bool namedNone = !listFailed_ && list.namedNone();
  if (shown.tally || namedNone) {
    std::unique_lock<std::mutex> console = console_.end();
    std::cerr << printable(namedNone ? list.namedNoneLine() : tallyLine(tally_)) << std::endl;
  }
  if (tally) *tally = tally_;
  const int status = listFailed_ || namedNone                       ? 2
                     : tally_.incomplete == 0 && tally_.failed == 0 ? 0
                                                                    : 1;
  logRunEnd(tally_, status, false);
  return status;
}

void CollectionsRun::logRunEnd(const ArchiveTally& tally, int status, bool interrupted) {
  RunLog* log = options_.download.log;
  if (!log) return;
  log->write("run end", {{"complete", tally.complete},
                         {"incomplete", tally.incomplete},
                         {"failed", tally.failed},
                         {"interrupted", interrupted},
                         {"status", status}});
}

RunOptions aloneRunOptions(DownloadOptions download, bool withOptions) {
  RunOptions run;
  run.download = std::move(download);
  Presentation& shown = run.download.shown;
  shown.blocks = shown.tally = false;
  shown.progress = Presentation::Progress::files;
  run.jobs = 1;  // the shard and -j are a list's
  run.calls = ServiceCalls::alone;
  if (!withOptions)
    shown.manifest = shown.foldFailures = shown.whereWritten = shown.namedLines = false;
  return run;
}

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
