#include "app/download.h"

#include <malloc.h>

#include <iostream>
#include <limits>
#include <memory>
#include <vector>

#include "app/progress_line.h"
#include "base/atomic_file.h"
#include "base/folder.h"
#include "base/printable.h"
#include "collection/collection_folder.h"
#include "collection/descriptor_reader.h"
#include "collection/json_reader.h"
#include "http/url.h"
#include "pointcloud/ply_export.h"
#include "pointcloud/point_cloud_download.h"
#include "pointcloud/point_cloud_reader.h"
#include "service/collection_data.h"
#include "service/collection_json.h"

namespace {

// The maximal runs of characters other than `delimiter`, in order: a run of several delimiters
// separates once, and one at either end gives no empty piece.
std::vector<std::string> piecesBetween(const std::string& text, char delimiter) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while ((start = text.find_first_not_of(delimiter, start)) != std::string::npos) {
    std::size_t end = std::min(text.find(delimiter, start), text.size());
    pieces.push_back(text.substr(start, end - start));
    start = end;
  }
  return pieces;
}

// The identifier becomes a folder path: it must name one entry of the current directory.
bool isSafeFolderName(const std::string& name) {
  if (name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  return true;
}

// Makes the folders that are missing and takes the collection folder's lock; then no other run
// writes into it, and what stopped runs left under temporary names can go.
std::unique_ptr<FolderLock> prepareFolders(const CollectionFolder& folder,
                                           const DownloadOptions& options) {
  const std::vector<std::string> folders = folder.folders(options.withThumbnails, options.withPly);
  std::unique_ptr<FolderLock> lock;
  for (const std::string& path : folders) {
    requireOwnFolder(path);
    if (!pathExists(path)) makeDirectory(path);
    if (!lock) lock = std::make_unique<FolderLock>(folder.root());
  }
  for (const StoringFolder& stored : folder.storingFolders())
    removeTemporaries(stored.path, stored.storedHere);
  return lock;
}

// While the JSON downloads, the point clouds' origin (when it is another) is connected to, so that
// its handshakes are done by the time its files are asked for.
void openPointCloudOriginAhead(HttpClient& client, const CollectionInfo& info) {
  HttpUrl json, root;
  if (!parseHttpUrl(info.jsonUrl, json).ok() || !parseHttpUrl(info.collectionRoot, root).ok())
    return;
  if (json.origin != root.origin) client.openAhead(root.origin);
}

void printSummary(const Collection& collection) {
  std::cout << "Vantora composed of " << collection.imageSet.images.size() << " images and "
            << collection.coordSystems.size() << " CoordSystems:" << std::endl;
  for (std::size_t i = 0; i < collection.coordSystems.size(); ++i)
    std::cout << "[" << i << "]: " << collection.coordSystems[i].cameras.size() << " cameras, "
              << countPoints(collection, i) << " points" << std::endl;
}

// One line per file that is not on disk as it should be; true when there is none.
bool report(const std::vector<FileError>& files) {
  for (const FileError& file : files)
    std::cerr << file.path << ": " << printable(file.reason) << std::endl;
  return files.empty();
}

// A failed service request: its own line, then the step's fixed one.
bool reportFailed(const Status& status, const char* step) {
  if (status.ok()) return true;
  std::cerr << printable(status.error) << std::endl << step << std::endl;
  return false;
}

}  // namespace

std::string collectionIdFromUrl(const std::string& url) {
  // A fragment is the viewer page's own business, never part of the identifier.
  std::vector<std::string> pieces = piecesBetween(url.substr(0, url.find('#')), '=');
  if (pieces.size() != 2 || !isSafeFolderName(pieces[1])) return "";
  return pieces[1];
}

bool runDownload(HttpClient& client, const ServiceSettings& settings, const std::string& url,
                 const DownloadOptions& options) {
  const std::string id = collectionIdFromUrl(url);
  if (id.empty()) {
    std::cerr << "URL not valid (should be: http://" << settings.serviceHostName
              << "/view.aspx?cid=GUID)" << std::endl;
    return false;
  }
  std::cout << "Downloading Vantora " << id << std::endl;
  Collection collection(id);
  const CollectionFolder folder(id);
  const std::unique_ptr<FolderLock> lock = prepareFolders(folder, options);

  if (!pathExists(folder.descriptorFile()) &&
      !reportFailed(requestCollectionData(client, settings, id, folder),
                    "Error while downloading Soap request"))
    return false;
  readCollectionInfo(collection, folder);
  if (!pathExists(folder.jsonFile())) {
    // The answer is read into the collection as it is checked, before it is stored.
    openPointCloudOriginAhead(client, collection.info);
    if (!reportFailed(downloadCollectionJson(client, collection.info.jsonUrl, folder, collection),
                      "Error while downloading JSON file"))
      return false;
  } else {
    readCollectionJson(collection, folder);
  }

  // Point clouds and thumbnails download together; what is printed keeps its order: the
  // summary, the point-cloud files that failed, then the thumbnails that failed.
  CollectionFiles files;
  {
    ProgressLine progress({"points", "thumbs"});
    files = downloadCollectionFiles(client, collection, folder, options.withThumbnails,
                                    progress.callback());
  }
  // A file the reader rejects is on disk but unusable: the run has not succeeded.
  bool complete = report(files.rejected);
  printSummary(collection);
  complete = report(files.pointClouds) && complete;
  if (options.withPly) exportPly(collection, folder);
  if (options.withThumbnails) complete = report(files.thumbnails) && complete;
  // The model goes now, in thousands of pieces, each of which the allocator would hand back to
  // the system on its own: together slower than the last files took. It goes back with the
  // process instead (glibc only). Not at the start of the program: set then, glibc keeps its
  // mmap threshold fixed for the whole download (a large tree peaked 8 MB higher, 8 % slower).
  mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
  return complete;
}
