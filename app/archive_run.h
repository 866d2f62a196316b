// A run over many collections: a list read as the run goes, the collections fetched a group at a
// time with the next group's service calls made while the files of the one before arrive, each
// collection's lines printed together once it ends, and a tally at the end.
#pragma once

#include <chrono>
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
