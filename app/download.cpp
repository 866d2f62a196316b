#include "app/download.h"

#include <OgreString.h>
#include <OgreStringVector.h>

#include <iostream>
#include <memory>
#include <vector>

#include "collection/atomic_file.h"
#include "collection/descriptor_reader.h"
#include "collection/folder.h"
#include "collection/json_reader.h"
#include "collection/printable.h"
#include "http/collection_data.h"
#include "http/collection_json.h"
#include "pointcloud/ply_export.h"
#include "pointcloud/point_cloud_download.h"
#include "pointcloud/point_cloud_reader.h"
#include "pointcloud/thumbnail_download.h"

namespace {

// The identifier becomes a folder path: it must name one entry of the current directory.
bool isSafeFolderName(const std::string& name) {
  if (name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  return true;
}

// Makes the folders that are missing and takes the collection folder's lock; then no other run
// writes into it, and what stopped runs left under temporary names can go.
std::unique_ptr<FolderLock> prepareFolders(const std::string& id, const DownloadOptions& options) {
  std::vector<std::string> folders = {id, id + "/bin", id + "/visualize", id + "/distort"};
  if (options.withThumbnails) folders.push_back(id + "/thumbs");
  if (options.withPly) folders.push_back(id + "/ply");
  std::unique_ptr<FolderLock> lock;
  for (const std::string& folder : folders) {
    requireOwnFolder(folder);
    if (!pathExists(folder)) makeDirectory(folder);
    if (!lock) lock = std::make_unique<FolderLock>(id);
  }
  for (const std::string& folder : folders) removeTemporaries(folder);
  return lock;
}

void printSummary(const Collection& collection) {
  std::cout << "Vantora composed of " << collection.imageSet.images.size() << " images and "
            << collection.coordSystems.size() << " CoordSystems:" << std::endl;
  for (std::size_t i = 0; i < collection.coordSystems.size(); ++i)
    std::cout << "[" << i << "]: " << collection.coordSystems[i].cameras.size() << " cameras, "
              << countPoints(collection, i) << " points" << std::endl;
}

// One line per file that is still missing; true when there is none.
bool reportMissing(const std::string& folder, const std::vector<MissingFile>& missing) {
  for (const MissingFile& file : missing)
    std::cerr << joinPath(folder, file.name) << ": " << printable(file.reason) << std::endl;
  return missing.empty();
}

}  // namespace

std::string collectionIdFromUrl(const std::string& url) {
  // A fragment is the viewer page's own business, never part of the identifier.
  Ogre::StringVector pieces = Ogre::StringUtil::split(url.substr(0, url.find('#')), "=", 0);
  if (pieces.size() != 2 || !isSafeFolderName(pieces[1])) return "";
  return pieces[1];
}

bool runDownload(boost::asio::io_context& io, const ServiceSettings& settings,
                 const std::string& url, const DownloadOptions& options) {
  const std::string id = collectionIdFromUrl(url);
  if (id.empty()) {
    std::cerr << "URL not valid (should be: http://" << settings.serviceHostName
              << "/view.aspx?cid=GUID)" << std::endl;
    return false;
  }
  std::cout << "Downloading Vantora " << id << std::endl;
  Collection collection(id);
  const std::unique_ptr<FolderLock> lock = prepareFolders(id, options);

  if (!pathExists(joinPath(id, kSoapFileName)) && !requestCollectionData(io, settings, id)) {
    std::cerr << "Error while downloading Soap request" << std::endl;
    return false;
  }
  readCollectionInfo(collection);
  if (!pathExists(joinPath(id, kJsonFileName)) &&
      !downloadCollectionJson(io, settings, collection.info.jsonUrl, id)) {
    std::cerr << "Error while downloading JSON file" << std::endl;
    return false;
  }
  readCollectionJson(collection);

  FetchOptions fetch;
  fetch.timeout = settings.timeout;
  std::vector<MissingFile> missingClouds = downloadPointClouds(io, fetch, collection, id);
  // A file the reader rejects is on disk but unusable: the run has not succeeded.
  bool complete = loadPointClouds(collection) == 0;
  printSummary(collection);
  complete = reportMissing(id, missingClouds) && complete;
  if (options.withPly) exportPly(collection, id);
  if (options.withThumbnails)
    complete =
        reportMissing(id, downloadThumbnails(id, io, fetch, collection.imageSet)) && complete;
  return complete;
}
