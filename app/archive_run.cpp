#include "app/archive_run.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <thread>
#include <unordered_set>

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

// SIGINT and SIGTERM stop the run; SIGUSR1, sent by the run itself to the thread that waits for
// them, tells that thread the run is over.
sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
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
        console_(!options.quiet, options.total) {}

  int run();

 private:
  // The next group of collections to fetch, none when the list is done.
  Runs nextGroup();
  // Folders, descriptors and JSON of the next group.
  Runs prepareNext();
  void fetchFiles(const Runs& group);
  void settle(CollectionRun& run);
  void waitForStop();

  HttpClient& client_;
  const ServiceSettings& settings_;
  CollectionList& list_;
  const ArchiveOptions& options_;
  RunConsole console_;
  std::unordered_set<std::string> taken_;  // identifiers, each fetched once
  bool listFailed_ = false;
  std::mutex tallyMutex_;
  ArchiveTally tally_;
};

Runs Archive::nextGroup() {
  Runs group;
  NamedCollection named;
  while (group.size() < options_.jobs && !listFailed_) {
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
      group.back()->report.err((named.where.empty() ? "" : printable(named.where) + ": ") +
                               invalidUrlLine(settings_));
      group.back()->outcome = CollectionRun::Outcome::failed;
      continue;
    }
    if (!inShard(id, options_.shard) || !taken_.insert(id).second) continue;
    group.push_back(std::make_unique<CollectionRun>(id, Report(true, options_.quiet)));
  }
  return group;
}

Runs Archive::prepareNext() {
  Runs group = nextGroup();
  prepareCollections(client_, settings_, pointers(group), options_.download,
                     ServiceCalls::pipelined);
  return group;
}

void Archive::fetchFiles(const Runs& group) {
  FetchStatus last;
  const FetchProgress progress = [this, &last](const FetchStatus& status) {
    last = status;
    console_.files(status, false);
  };
  const std::vector<CollectionRun*> runs = pointers(group);
  try {
    const std::vector<CollectionFiles> files =
        fetchCollectionFiles(client_, runs, options_.download, progress);
    console_.files(last, true);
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
  std::cerr << "interrupted: run again to fetch the rest" << std::endl
            << tallyLine(tally) << std::endl;
  // Every file is written under a temporary name and renamed whole: ending here leaves no
  // half-written file under its name, and the next run removes the temporaries.
  _exit(128 + signal);
}

int Archive::run() {
  // Told to end (once the tally is out, or when the run fails) before the archive goes.
  struct Stopper {
    std::thread thread;
    ~Stopper() {
      pthread_kill(thread.native_handle(), SIGUSR1);
      thread.join();
    }
  } stopper{std::thread([this] { waitForStop(); })};
  // While a group's files arrive, the next group's descriptors and JSON are fetched beside them,
  // so that the connections never wait for a group to be told what to ask for.
  Runs group = prepareNext();
  while (!group.empty()) {
    Runs next;
    std::exception_ptr failure;
    std::thread preparing([this, &next, &failure] {
      try {
        next = prepareNext();
      } catch (...) {
        failure = std::current_exception();
      }
    });
    fetchFiles(group);
    group.clear();  // the models go once their summaries are printed
    preparing.join();
    if (failure) std::rethrow_exception(failure);
    group = std::move(next);
  }
  {
    std::unique_lock<std::mutex> console = console_.end();
    std::lock_guard<std::mutex> lock(tallyMutex_);
    std::cerr << tallyLine(tally_) << std::endl;
  }
  if (listFailed_) return 2;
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

void holdStopSignals() {
  const sigset_t set = stopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int runArchive(HttpClient& client, const ServiceSettings& settings, CollectionList& list,
               const ArchiveOptions& options) {
  Archive archive(client, settings, list, options);
  return archive.run();
}
