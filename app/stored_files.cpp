#include "app/stored_files.h"

#include "base/printable.h"
#include "base/sha256.h"
#include "collection/descriptor_reader.h"
#include "collection/json_reader.h"
#include "pointcloud/ply_export.h"
#include "pointcloud/point_cloud_download.h"
#include "pointcloud/point_cloud_reader.h"

namespace {

// Holds the files at `paths` against the folder's record. A run of one collection without options
// keeps no record of its own: it holds them against one an earlier run left, else only tells
// what stands at each name. With repair, what is damaged is fetched again in its place.
void holdAgainstRecord(CollectionRun& run, const std::vector<std::string>& paths,
                       const DownloadOptions& options) {
  const bool digests = options.shown.manifest || run.record.source != FolderRecord::Source::none;
  verifyStoredFiles(run.folder, run.record, paths, run.verified, digests);
  if (!options.repair) return;
  for (const std::string& path : paths)
    if (const auto found = run.verified.files.find(path);
        found != run.verified.files.end() && found->second.state != StoredState::intact)
      run.again.insert(path);
}

bool isThumbnail(const CollectionRun& run, const std::string& path) {
  const std::string folder = run.folder.thumbsPath();
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

// Whether the folders of the fetched and written files hold anything.
bool anyStoredFile(const CollectionFolder& folder) {
  for (const StoringFolder& stored : folder.storingFolders())
    if (stored.folder != folder.rootFolder() && folderHoldsAny(*stored.folder)) return true;
  return false;
}

}  // namespace

void holdServiceFiles(CollectionRun& run, const DownloadOptions& options) {
  run.record = readFolderRecord(run.folder, run.collection.identifier);
  const std::string descriptor = run.folder.descriptorFile(), json = run.folder.jsonFile();
  holdAgainstRecord(run, {descriptor, json}, options);
  if (!options.repair) return;
  CollectionInfo info;
  if (pathExists(descriptor) && !readDescriptorFile(run.folder, info).ok())
    run.again.insert(descriptor);
  Collection read(run.collection.identifier);
  if (pathExists(json) && !readCollectionJsonFile(read, run.folder).ok()) run.again.insert(json);
}

void noteReplaced(CollectionRun& run, const std::string& path) {
  if (run.again.erase(path) == 0) return;
  run.verified.files.erase(path);
  ++run.replaced;
}

void noteServiceAnswer(CollectionRun& run, const std::string& path, const StoredDigest* digest) {
  noteReplaced(run, path);
  if (digest) run.answered.push_back({path, digest->sha256, digest->stamp});
}

std::vector<std::string> optionalFiles(const CollectionRun& run, const DownloadOptions& options) {
  std::vector<std::string> others;
  if (!options.withThumbnails) others = thumbnailFiles(run.collection.imageSet, run.folder);
  if (!options.withPly)
    for (std::string& path : plyFiles(run.collection, run.folder))
      others.push_back(std::move(path));
  return others;
}

std::vector<std::string> recordedFiles(const CollectionRun& run, const DownloadOptions& options) {
  std::vector<std::string> files =
      collectionFilePaths(run.collection, run.folder, options.withThumbnails, options.withPly);
  for (std::string& path : optionalFiles(run, options)) files.push_back(std::move(path));
  return files;
}

void holdCollectionFiles(CollectionRun& run, const DownloadOptions& options) {
  // A fresh folder of a collection that claims a million files holds none of them: no list.
  if (!anyStoredFile(run.folder)) return;
  std::vector<std::string> paths;
  std::unordered_set<std::string> skipped = {run.folder.descriptorFile(), run.folder.jsonFile()};
  if (options.withPly)
    for (std::string& path : plyFiles(run.collection, run.folder)) skipped.insert(std::move(path));
  // Without a record only the thumbnails matter: the reader tells what a point-cloud file is.
  const bool thumbnailsAlone =
      !options.shown.manifest && run.record.source == FolderRecord::Source::none;
  for (std::string& path : recordedFiles(run, options))
    if (!skipped.count(path) && (!thumbnailsAlone || isThumbnail(run, path)))
      paths.push_back(std::move(path));
  holdAgainstRecord(run, paths, options);
  if (!options.repair) return;
  // Read to find what the reader refuses; the points are kept only for what is written from them.
  const Points points = options.withPly || options.withView ? Points::held : Points::counted;
  for (const FileError& refused : loadPointClouds(run.collection, run.folder, nullptr, points))
    run.again.insert(refused.path);
}

bool reportDamage(const CollectionRun& run, const DownloadOptions& options, Report& report) {
  bool none = true;
  if (run.verified.files.empty()) return none;
  for (const std::string& path : recordedFiles(run, options)) {
    const auto found = run.verified.files.find(path);
    if (found == run.verified.files.end()) continue;
    const StoredState state = found->second.state;
    const bool asked = options.withThumbnails && isThumbnail(run, path);
    std::string what;
    if (state == StoredState::changed)
      what = "changed since it was stored (delete it to fetch it again, or run with --repair)";
    else if (state == StoredState::link && asked)
      what = "is a link, not a stored file (delete it to fetch it again)";
    else if (state == StoredState::other && asked)
      what = "not a regular file (delete it to fetch it again)";
    if (what.empty()) continue;
    report.err(printable(path + ": " + what));
    none = false;
  }
  return none;
}
