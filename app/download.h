// Downloading collections in their fixed order of steps (folders, descriptor, collection JSON,
// files, summary), one alone or several together, each step's requests of all of them in one
// batch; and the only place (with main) that speaks to the user: every library reports, this
// prints.
#pragma once

#include <exception>
#include <future>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/presentation.h"
#include "app/report.h"
#include "app/run_log.h"
#include "base/folder.h"
#include "base/sha256.h"
#include "collection/collection.h"
#include "collection/collection_folder.h"
#include "http/client.h"
#include "manifest/record.h"
#include "pointcloud/point_cloud_download.h"
#include "pointcloud/view_page.h"
#include "service/collection_data.h"
#include "service/service_settings.h"

class WarcWriter;

struct DownloadOptions {
  bool withThumbnails = false;
  bool withPly = false;   // write the point clouds and cameras as PLY after the summary
  bool withView = false;  // write the viewer page from what the folder holds, after the summary
  // Fetch again, in their places, the stored files that changed since they were stored (against
  // the folder's record) or that their readers refuse.
  bool repair = false;
  Presentation shown{};
  RunLog* log = nullptr;  // --log: each collection's start, end and failed files, for scripts
  // The run's WARC file (--warc), which each collection's manifest.json goes into once written.
  WarcWriter* warc = nullptr;
};

// One collection on its way through the steps, and what it prints.
struct CollectionRun {
  enum class Outcome { going, failed, incomplete, complete };

  CollectionRun(const std::string& identifier, Report report, std::string viewerUrl = "")
      : report(std::move(report)),
        collection(identifier),
        folder(identifier),
        viewerUrl(std::move(viewerUrl)) {}

  Report report;
  Collection collection;
  CollectionFolder folder;
  std::string viewerUrl;             // the service's page of the collection, for its manifest
  std::unique_ptr<FolderLock> lock;  // held from the folders' making to the end
  Outcome outcome = Outcome::going;
  // Once it ended with its manifest: the files it wants that this run stored, those that were there
  // before, those still missing, and the bytes of those on disk.
  struct Counts {
    std::size_t stored = 0, present = 0, missing = 0;
    std::uint64_t bytes = 0;
  } counts;
  // What the folder recorded of its files, and the files on disk held against it as the run
  // began (in a run of one collection without options only when there is a record).
  FolderRecord record;
  VerifiedFiles verified;
  std::unordered_set<std::string> again;  // with repair: the damaged files, to fetch in place
  std::size_t replaced = 0;               // of them, those fetched anew
  std::vector<FileDigest> answered;       // what the service calls stored, with digests
  // With view: its viewer page, written one job after the other on the run's page threads (or
  // one of the page's own): the points from the moment the last point-cloud file is read, while
  // the other files still arrive, then the index once the files are in.
  struct ViewPage {
    std::unique_ptr<Workers> jobs;
    bool pointsWritten = false;
    std::vector<std::size_t> written;  // how many points each system's file holds
    std::exception_ptr failure;        // of the points, told by the index's job
  } view;
};

// How a group's steps talk to the service: alone, the descriptor call is a lone request whose
// sending direction ends after it; with others to follow, the calls go pipelined on a connection
// kept warm.
enum class ServiceCalls { alone, pipelined };

// What became of a collection's descriptor call: none was made (the descriptor was there, or
// the collection had failed), or it stored the answer (with the digest of the bytes stored, when
// the record wants one), or it failed, saying why.
struct DescriptorCall {
  bool made = false;
  Status status = Status::success();
  std::shared_ptr<const StoredDigest> digest;
};

// Makes each collection's folders, and asks for what is missing of its descriptor (the calls of
// the whole group at once). A collection whose folders cannot be made says why in its report
// and is failed; the others go on. The runs are touched only before the calls go: what became of
// each call is returned in their order, for takeDescriptor; `stored`, when given, is told (on a
// storing thread) of each answer as it stands stored, with the run's place in `runs`, so that its
// collection may go on to its JSON before the other calls are answered.
std::vector<DescriptorCall> describeCollections(HttpClient& client, const ServiceSettings& settings,
                                                const std::vector<CollectionRun*>& runs,
                                                const DownloadOptions& options, ServiceCalls calls,
                                                const CallStored& stored = nullptr);
// Then, for a collection still going, reads the descriptor its call stored (or found) into the
// collection; one whose call failed, or whose descriptor does not read, says why and is failed.
void takeDescriptor(CollectionRun& run, const DescriptorCall& call);
// What a batch of JSONs came to: the collections whose JSON it asked for, and when it stopped at
// a file it could not write, the line those of the same step that it did not fail are to get.
struct JsonsFetched {
  std::vector<CollectionRun*> asked;
  std::string stopped;
};
// Then fetches what is missing of the JSON of each still going (in one batch), reading it into
// the collection, the same way. With `stopped`, such a line from an earlier batch of the same
// step, nothing is fetched: each collection whose JSON is missing fails with it.
JsonsFetched fetchCollectionJsons(HttpClient& client, const std::vector<CollectionRun*>& runs,
                                  const DownloadOptions& options, const std::string& stopped = "");
// Fails each collection still going with the line, and the JSON step's own after it.
void failJsonStep(const std::vector<CollectionRun*>& runs, const std::string& line);

// Fetches the missing files of the group's collections still going, in one batch, and reads their
// point clouds back: what is missing of each, in the order of `runs` (nothing for those not
// going), decoded on `decoding` (the run's decoding threads) or on threads of the batch's own.
// Throws std::runtime_error naming the file when a local file cannot be written.
std::vector<CollectionFiles> fetchCollectionFiles(HttpClient& client,
                                                  const std::vector<CollectionRun*>& runs,
                                                  const DownloadOptions& options,
                                                  const FetchProgress& progress,
                                                  ThreadPool* decoding = nullptr,
                                                  const ViewThreads* viewing = nullptr);

// Prints each collection's summary and its files still missing, and writes its PLY files (and
// with view its viewer page, on `viewing` when given): each collection still going ends complete
// or incomplete.
void finishCollections(const std::vector<CollectionRun*>& runs,
                       const std::vector<CollectionFiles>& files, const DownloadOptions& options,
                       const ViewThreads* viewing = nullptr);

// Fails every collection still going, with the line; when it names a file of one of them (the
// batch could not write it), the others with a line that says so.
void failCollections(const std::vector<CollectionRun*>& runs, const std::string& line);

// The collection folder's whole path, as far as it can be told.
std::string absoluteFolder(const CollectionRun& run);

// The line for a collection named on the command line whose URL gives no identifier.
std::string invalidUrlLine(const ServiceSettings& settings);
// The service's page of a collection: "http://<service host>/view.aspx?cid=<identifier>".
std::string viewerUrl(const ServiceSettings& settings, const std::string& identifier);
