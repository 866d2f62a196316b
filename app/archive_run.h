// A run over many collections: a list read as the run goes, the collections fetched a group at a
// time with the next group's service calls made while the files of the one before arrive, each
// collection's lines printed together once it ends, and a tally at the end.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/collection_list.h"
#include "app/command_line.h"
#include "app/download.h"
#include "http/client.h"
#include "service/service_settings.h"

struct ArchiveOptions {
  DownloadOptions download;
  unsigned jobs = 4;  // collections in a group
  bool quiet = false;
  Shard shard;
  long long total = -1;  // collections the run will take, when known (for the progress line)
  // The pause before each collection after the first: with one, the collections go one at a time
  // (their service calls and files alike), whatever `jobs` says, to spare the service.
  std::chrono::milliseconds wait{0};
};

// What the collections came to.
struct ArchiveTally {
  std::size_t complete = 0, incomplete = 0, failed = 0;
  std::size_t filesStored = 0;          // files this run stored, of every collection
  std::vector<std::string> unfinished;  // the identifiers of those not complete, as they ended
};

// "50 collections: 47 complete, 2 incomplete (run again to fetch what is missing), 1 failed",
// naming only the outcomes that occurred.
std::string tallyLine(const ArchiveTally& tally);

// How many of the collections prepared next (the files each claims, in list order) a lane takes
// as its group, beside groups in flight that claim `inFlight` files: in order, at most `most`,
// while the files in flight stay within `limit`. A collection that alone claims more goes alone,
// once nothing else is in flight. None (the lane waits) while the next would not fit.
std::size_t collectionsAdmitted(const std::vector<std::size_t>& claimed, std::size_t inFlight,
                                std::size_t most, std::size_t limit);

// The collections a run over a list has in flight at once within `openFiles` descriptors (the
// RLIMIT_NOFILE soft limit; 0 for no limit): `jobs`, or fewer when they would not fit, at least
// one. A fixed set goes to the connections, the storing queue and the standard streams; each
// collection in flight brings about sixteen more: its folder's lock and those of the collections
// prepared ahead on its behalf, its folders, the file of each answer being received or stored.
unsigned jobsWithin(unsigned jobs, std::uint64_t openFiles);

// Blocks SIGINT, SIGTERM and SIGHUP (those not ignored) in the calling thread and in every thread
// it starts from now on, so that runArchive's own thread takes them; to be called before any other
// thread is started.
void holdStopSignals();

// Fetches every collection of the list that falls into the shard, once each: an entry that names
// none gets a line (with its list's name and line number in front), and fails. Prints the tally
// on standard error at the end; on SIGINT, SIGTERM or SIGHUP it prints "interrupted: 2 of 6
// collections complete, 134 files stored; run again to fetch the rest" and the tally so far and
// exits with 130, 143 or 129 (files already stored stay, and none stands half-written under its
// name). When the lists and the command line named no collection at all, says so in place of the
// tally. Returns the exit status: 0 when every collection is complete, 2 when a list could not be
// read on or named none, else 1. With `tally`, what the collections came to goes there.
int runArchive(HttpClient& client, const ServiceSettings& settings, CollectionList& list,
               const ArchiveOptions& options, ArchiveTally* tally = nullptr);
