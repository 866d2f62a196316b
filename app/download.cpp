#include "app/download.h"

#include <algorithm>
#include <filesystem>
#include <future>
#include <memory>
#include <vector>

#include "app/collection_entry.h"
#include "app/failure_lines.h"
#include "app/progress_line.h"
#include "app/stored_files.h"
#include "base/atomic_file.h"
#include "base/printable.h"
#include "collection/descriptor_reader.h"
#include "collection/json_reader.h"
#include "http/url.h"
#include "manifest/collection_manifest.h"
#include "pointcloud/ply_export.h"
#include "pointcloud/point_cloud_download.h"
#include "pointcloud/point_cloud_reader.h"
#include "pointcloud/view_page.h"
#include "service/collection_data.h"
#include "service/collection_json.h"
#include "warc/warc_writer.h"

namespace {

using Outcome = CollectionRun::Outcome;

// Makes the folders that are missing, opens them for the run's writes and takes the collection
// folder's lock; then no other run writes into it, and what stopped runs left under temporary
// names can go.
std::unique_ptr<FolderLock> prepareFolders(CollectionFolder& folder,
                                           const DownloadOptions& options) {
  std::unique_ptr<FolderLock> lock =
      folder.open(options.withThumbnails, options.withPly, options.withView);
  for (const StoringFolder& stored : folder.storingFolders())
    removeTemporaries(*stored.folder, stored.storedHere);
  return lock;
}

// The line for a collection whose folder was renamed or replaced while the run wrote into it (its
// files went into the folder as opened, wherever that is now); false, and nothing said, when its
// path still names that folder.
bool reportMovedFolder(CollectionRun& run) {
  if (!run.folder.movedSinceOpened()) return false;
  run.report.err(run.collection.identifier +
                 ": the collection folder was moved or replaced during the run");
  return true;
}

// While the JSON downloads, the point clouds' origin (when it is another) is connected to, so that
// its handshakes are done by the time its files are asked for.
void openPointCloudOriginAhead(HttpClient& client, const CollectionInfo& info) {
  HttpUrl json, root;
  if (!parseHttpUrl(info.jsonUrl, json).ok() || !parseHttpUrl(info.collectionRoot, root).ok())
    return;
  if (json.origin != root.origin) client.openAhead(root.origin);
}

void printSummary(const Collection& collection, Report& report) {
  report.out("Vantora composed of " + std::to_string(collection.imageSet.images.size()) +
             " images and " + std::to_string(collection.coordSystems.size()) + " CoordSystems:");
  for (std::size_t i = 0; i < collection.coordSystems.size(); ++i)
    report.out("[" + std::to_string(i) +
               "]: " + std::to_string(collection.coordSystems[i].cameras.size()) + " cameras, " +
               std::to_string(countPoints(collection, i)) + " points");
}

// The files that are not on disk as they should be (a std::vector<FileError> or MissingFiles),
// each line said as it is made; true when there are none.
template <typename Files>
bool reportFiles(const Files& files, const char* what, bool fold, Report& report) {
  // Said a few thousand at a time: a write for each of a million lines costs seconds.
  constexpr std::size_t kLinesAtOnce = 4096;
  std::vector<std::string> said;
  FailureLines lines(what, fold, [&said](const std::string& line) { said.push_back(line); });
  for (std::size_t i = 0; i < files.size(); ++i) {
    lines.add(files[i]);
    if (said.size() >= kLinesAtOnce) {
      report.err(said);
      said.clear();
    }
  }
  lines.end();
  report.err(said);
  return files.empty();
}

void fail(CollectionRun& run, const std::string& line) {
  run.report.err(printable(line));
  reportMovedFolder(run);  // what may have made a write fail
  run.outcome = Outcome::failed;
  run.lock.reset();
}

// A batch ends at the first file it cannot write (a full disk), and every collection of it fails
// with that file's line: the collection whose file it is prints it, the others say why they are
// left, so that the line is printed once.
bool namesFileOf(const CollectionRun& run, const std::string& line) {
  return !run.folder.root().empty() && line.rfind(run.folder.root() + "/", 0) == 0;
}

std::string stoppedAtFileOf(const CollectionRun& run) {
  return "not fetched: its batch stopped at a file of " + run.collection.identifier +
         " that could not be written";
}

std::string batchFailureOf(const CollectionRun& run, const std::vector<CollectionRun*>& batch,
                           const std::string& line) {
  for (const CollectionRun* other : batch)
    if (other != &run && namesFileOf(*other, line)) return stoppedAtFileOf(*other);
  return line;
}

// A failed service request: its own line, then the step's fixed one.
void failStep(CollectionRun& run, const std::string& line, const char* step) {
  fail(run, line);
  run.report.err(step);
}

// A stored service answer that does not read fails its collection.
void failUnreadable(CollectionRun& run, const std::string& path, const Status& read) {
  if (!read.ok()) fail(run, path + ": " + refusedStoredFile(read.error()));
}

// Runs `step` for each collection still going; one that throws fails alone, saying why.
template <typename Step>
void forEachGoing(const std::vector<CollectionRun*>& runs, Step step) {
  for (CollectionRun* run : runs) {
    if (run->outcome != Outcome::going) continue;
    try {
      step(*run);
    } catch (const std::exception& error) {
      fail(*run, error.what());
    }
  }
}

bool toFetch(const CollectionRun& run, const std::string& path) {
  return !pathExists(path) || run.again.count(path);
}

// The calls for the descriptors missing, in the order of `runs`.
std::vector<DescriptorCall> fetchDescriptors(HttpClient& client, const ServiceSettings& settings,
                                             const std::vector<CollectionRun*>& runs,
                                             const DownloadOptions& options, ServiceCalls calls,
                                             const CallStored& stored) {
  std::vector<DescriptorCall> made(runs.size());
  std::vector<std::size_t> missing;  // places in `runs`
  std::vector<std::string> identifiers;
  std::vector<CollectionFolder> folders;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    CollectionRun& run = *runs[i];
    if (run.outcome != Outcome::going || !toFetch(run, run.folder.descriptorFile())) continue;
    missing.push_back(i);
    identifiers.push_back(run.collection.identifier);
    folders.push_back(run.folder);
  }
  if (missing.empty()) return made;
  StoredDigests digests;
  CallStored told;
  if (stored)
    told = [&](std::size_t k, const std::shared_ptr<const StoredDigest>& digest) {
      stored(missing[k], digest);
    };
  const std::vector<Status> statuses =
      requestCollectionData(client, settings, identifiers, folders, calls == ServiceCalls::alone,
                            options.shown.manifest ? &digests : nullptr, told);
  for (std::size_t k = 0; k < missing.size(); ++k)
    made[missing[k]] = {true, statuses[k], digests.empty() ? nullptr : digests[k]};
  return made;
}

}  // namespace

std::string absoluteFolder(const CollectionRun& run) {
  std::error_code error;
  const std::filesystem::path where = std::filesystem::absolute(run.folder.root(), error);
  return error ? run.folder.root() : where.string();
}

namespace {

// The wanted files the manifest just made lists as present (those the reader refused it lists as
// missing), and their bytes.
std::pair<std::size_t, std::uint64_t> presentOf(const CollectionRun& run,
                                                const std::vector<std::string>& wanted,
                                                const Manifest& manifest) {
  std::size_t present = 0;
  std::uint64_t bytes = 0;
  // Found in the manifest's files, sorted by path: no table of a million paths beside them.
  for (const std::string& path : wanted) {
    const std::string relative = run.folder.relativePath(path);
    const auto file = std::lower_bound(
        manifest.files.begin(), manifest.files.end(), relative,
        [](const ManifestFile& listed, const std::string& name) { return listed.path < name; });
    if (file == manifest.files.end() || file->path != relative || !file->present) continue;
    ++present;
    bytes += file->size;
  }
  return {present, bytes};
}

// "<id>: 334 files in /archive/<id> (14.2 MB), 2 missing".
std::string whereWritten(const CollectionRun& run, std::size_t present, std::size_t missing,
                         std::uint64_t bytes) {
  return run.collection.identifier + ": " + std::to_string(present) + " files in " +
         printable(absoluteFolder(run)) + " (" + sizeText(static_cast<double>(bytes)) + "), " +
         std::to_string(missing) + " missing";
}

void logFailed(RunLog& log, const CollectionRun& run, const FileError& file) {
  log.write("file failed", {{"collection", run.collection.identifier},
                            {"path", file.path},
                            {"url", file.url},
                            {"reason", file.reason}});
}

void logFailedFiles(RunLog& log, const CollectionRun& run, const CollectionFiles& files) {
  for (const FileError& file : files.rejected) logFailed(log, run, file);
  for (const MissingFiles* missing : {&files.pointClouds, &files.thumbnails})
    for (std::size_t i = 0; i < missing->size(); ++i) logFailed(log, run, (*missing)[i]);
}

// The manifest of what the folder holds now: the files the run wanted, and those of the kinds it
// did not ask for that an earlier run stored. Returns what it wrote; `wanted` is lent to it, not
// copied (a collection may want a million files).
Manifest writeCollectionManifest(const CollectionRun& run, const CollectionFiles& files,
                                 std::vector<std::string>& wanted, std::vector<FileDigest> written,
                                 const DownloadOptions& options) {
  ManifestSources sources;
  sources.required = std::move(wanted);
  sources.optional = optionalFiles(run, options);
  sources.record = &run.record;
  sources.verified = &run.verified;
  sources.missing = files.rejected;
  sources.unfetched = {&files.pointClouds, &files.thumbnails};
  sources.stored = files.stored;
  sources.stored.insert(sources.stored.end(), written.begin(), written.end());
  sources.stored.insert(sources.stored.end(), run.answered.begin(), run.answered.end());
  Manifest header;
  header.program = "vantora-download";
  header.version = VANTORA_VERSION;
  header.viewerUrl = run.viewerUrl;
  Manifest manifest = collectionManifest(header, run.collection, run.folder, sources);
  wanted = std::move(sources.required);
  writeManifest(run.folder, manifest);
  if (options.warc) static_cast<void>(options.warc->write(run.viewerUrl, manifestText(manifest)));
  return manifest;
}

// Gives a job of the collection's viewer page, after those given before it.
void viewPageJob(CollectionRun& run, const ViewThreads* viewing, std::function<void()> job) {
  if (!run.view.jobs)
    run.view.jobs = viewing ? std::make_unique<Workers>(viewing->pages, 1, SIZE_MAX)
                            : std::make_unique<Workers>(1, SIZE_MAX);
  run.view.jobs->give(std::move(job));
}

// The summary and what is missing, in their order: the summary, the point-cloud files that
// failed, then the thumbnails that failed.
void finish(CollectionRun& run, const CollectionFiles& files, const DownloadOptions& options,
            const ViewThreads* viewing) {
  // The viewer page is finished while the rest is reported and the manifest made: these only
  // read what the page reads, and write nothing it does.
  if (options.withView) {
    std::vector<FileError> unread = files.rejected;
    for (std::size_t i = 0; i < files.pointClouds.size(); ++i)
      unread.push_back(files.pointClouds[i]);
    // After the points' job, when there was one: the page's jobs go one after the other.
    viewPageJob(run, viewing, [&run, viewing, unread = std::move(unread)] {
      CollectionRun::ViewPage& page = run.view;
      if (page.failure) std::rethrow_exception(page.failure);
      if (!page.pointsWritten) page.written = writeViewPoints(run.collection, run.folder, viewing);
      writeViewIndex(run.collection, run.folder, page.written, unread);
    });
  }
  // A file the reader rejects is on disk but unusable: the run has not succeeded.
  bool complete = reportFiles(files.rejected, "point-cloud files", false, run.report);
  complete = reportDamage(run, options, run.report) && complete;
  printSummary(run.collection, run.report);
  const Presentation& shown = options.shown;
  complete = reportFiles(files.pointClouds, "point-cloud files", shown.foldFailures, run.report) &&
             complete;
  std::vector<FileDigest> written;
  if (options.withPly) written = exportPly(run.collection, run.folder, shown.manifest);
  if (options.withThumbnails)
    complete =
        reportFiles(files.thumbnails, "thumbnails", shown.foldFailures, run.report) && complete;
  if (shown.manifest) {
    if (run.record.source == FolderRecord::Source::none && run.verified.fromDisk > 0)
      run.report.info(run.collection.identifier +
                      ": no earlier record: digests taken from the files on disk");
    if (options.repair)
      run.report.info(run.collection.identifier + ": " + std::to_string(run.replaced) +
                      (run.replaced == 1 ? " damaged file" : " damaged files") +
                      " fetched again in place");
    std::vector<std::string> wanted =
        collectionFilePaths(run.collection, run.folder, options.withThumbnails, options.withPly);
    const Manifest manifest =
        writeCollectionManifest(run, files, wanted, std::move(written), options);
    const auto [present, bytes] = presentOf(run, wanted, manifest);
    if (shown.whereWritten)
      run.report.info(whereWritten(run, present, wanted.size() - present, bytes));
    // The service calls' answers are of the files it stored too.
    const std::size_t stored = files.stored.size() + run.answered.size();
    run.counts = {stored, present - std::min(present, stored), wanted.size() - present, bytes};
  }
  if (options.log) logFailedFiles(*options.log, run, files);
  if (run.view.jobs) {
    std::unique_ptr<Workers> jobs = std::move(run.view.jobs);
    jobs->finish();
  }
  complete = !reportMovedFolder(run) && complete;
  run.outcome = complete ? Outcome::complete : Outcome::incomplete;
}

}  // namespace

std::vector<DescriptorCall> describeCollections(HttpClient& client, const ServiceSettings& settings,
                                                const std::vector<CollectionRun*>& runs,
                                                const DownloadOptions& options, ServiceCalls calls,
                                                const CallStored& stored) {
  forEachGoing(runs, [&](CollectionRun& run) {
    run.report.out("Downloading Vantora " + run.collection.identifier);
    if (options.log)
      options.log->write(
          "start", {{"collection", run.collection.identifier}, {"folder", absoluteFolder(run)}});
    run.lock = prepareFolders(run.folder, options);
    holdServiceFiles(run, options);
  });
  return fetchDescriptors(client, settings, runs, options, calls, stored);
}

void takeDescriptor(CollectionRun& run, const DescriptorCall& call) {
  if (run.outcome != Outcome::going) return;
  if (!call.status.ok())
    return failStep(run, call.status.error(), "Error while downloading Soap request");
  if (call.made) noteServiceAnswer(run, run.folder.descriptorFile(), call.digest.get());
  failUnreadable(run, run.folder.descriptorFile(),
                 readDescriptorFile(run.folder, run.collection.info));
}

JsonsFetched fetchCollectionJsons(HttpClient& client, const std::vector<CollectionRun*>& runs,
                                  const DownloadOptions& options, const std::string& stopped) {
  std::vector<CollectionRun*> missing;
  std::vector<CollectionJsonFetch> fetches;
  forEachGoing(runs, [&](CollectionRun& run) {
    if (!toFetch(run, run.folder.jsonFile()))
      return failUnreadable(run, run.folder.jsonFile(),
                            readCollectionJsonFile(run.collection, run.folder));
    missing.push_back(&run);
    if (!stopped.empty()) return;
    // The answer is read into the collection as it is checked, before it is stored.
    openPointCloudOriginAhead(client, run.collection.info);
    fetches.push_back({&run.collection.info.jsonUrl, &run.folder, &run.collection});
  });
  if (!stopped.empty()) {
    failJsonStep(missing, stopped);
    return {{}, stopped};
  }
  if (fetches.empty()) return {};
  StoredDigests digests;
  const std::vector<Status> statuses =
      downloadCollectionJsons(client, fetches, options.shown.manifest ? &digests : nullptr);
  std::string unwritten;  // the line for the others, when a file could not be written
  for (std::size_t i = 0; i < missing.size(); ++i) {
    if (statuses[i].ok()) {
      noteServiceAnswer(*missing[i], missing[i]->folder.jsonFile(),
                        digests.empty() ? nullptr : digests[i].get());
      continue;
    }
    // A file of this batch that could not be written stopped it: its line names it.
    if (unwritten.empty() && namesFileOf(*missing[i], statuses[i].error()))
      unwritten = stoppedAtFileOf(*missing[i]);
    failStep(*missing[i], batchFailureOf(*missing[i], missing, statuses[i].error()),
             "Error while downloading JSON file");
  }
  return {missing, unwritten};
}

std::vector<CollectionFiles> fetchCollectionFiles(
    HttpClient& client, const std::vector<CollectionRun*>& runs, const DownloadOptions& options,
    const FetchProgress& progress, ThreadPool* decoding, const ViewThreads* viewing) {
  std::vector<CollectionFilesFetch> fetches;
  std::unordered_set<std::string> again;
  forEachGoing(runs, [&](CollectionRun& run) {
    holdCollectionFiles(run, options);
    again.insert(run.again.begin(), run.again.end());
    fetches.push_back({&run.collection, &run.folder});
    // The summary needs only the counts: the points are held for what is written from them.
    if (!options.withPly && !options.withView) fetches.back().points = Points::counted;
    if (options.withView)
      fetches.back().whenPointsRead = [&run, viewing] {
        viewPageJob(run, viewing, [&run, viewing] {
          // Told by the index's job, which follows, so that the page fails where it always did.
          try {
            run.view.written = writeViewPoints(run.collection, run.folder, viewing);
            run.view.pointsWritten = true;
          } catch (...) {
            run.view.failure = std::current_exception();
          }
        });
      };
  });
  std::vector<CollectionFiles> fetched = downloadFilesOfCollections(
      client, fetches, options.withThumbnails, progress, options.shown.manifest, &again, decoding);
  std::vector<CollectionFiles> files(runs.size());
  for (std::size_t i = 0, k = 0; i < runs.size(); ++i) {
    if (runs[i]->outcome != Outcome::going) continue;
    files[i] = std::move(fetched[k++]);
    for (const FileDigest& stored : files[i].stored) noteReplaced(*runs[i], stored.path);
  }
  return files;
}

void finishCollections(const std::vector<CollectionRun*>& runs,
                       const std::vector<CollectionFiles>& files, const DownloadOptions& options,
                       const ViewThreads* viewing) {
  for (std::size_t i = 0; i < runs.size(); ++i)
    forEachGoing({runs[i]}, [&](CollectionRun& run) { finish(run, files[i], options, viewing); });
}

void failJsonStep(const std::vector<CollectionRun*>& runs, const std::string& line) {
  forEachGoing(
      runs, [&](CollectionRun& run) { failStep(run, line, "Error while downloading JSON file"); });
}

void failCollections(const std::vector<CollectionRun*>& runs, const std::string& line) {
  forEachGoing(runs, [&](CollectionRun& run) { fail(run, batchFailureOf(run, runs, line)); });
}

std::string invalidUrlLine(const ServiceSettings& settings) {
  return "URL not valid (should be: " + viewerUrl(settings, "GUID") + ")";
}

std::string viewerUrl(const ServiceSettings& settings, const std::string& identifier) {
  return "http://" + settings.serviceHostName + "/view.aspx?cid=" + identifier;
}
