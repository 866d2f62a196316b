// Fetching the files of a collection: its point-cloud files, and with them its thumbnails.
#pragma once

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "collection/collection.h"
#include "collection/collection_folder.h"
#include "pointcloud/background_decoder.h"
#include "pointcloud/missing_files.h"
#include "pointcloud/point_cloud_reader.h"

// What a fetched file is, for the progress counts (in this order) and the files still missing.
enum class FileKind : std::size_t { pointCloud = 0, thumbnail = 1 };
constexpr std::size_t kFileKinds = 2;

// A thumbnail answer larger than this is refused as it arrives.
constexpr std::uint64_t kMaxThumbnailBytes = 64ull * 1024 * 1024;

// Which of the collections fetched together requests are for: their kinds (FetchGroup::kind) are
// FileKind's after those of the collections before it. With `digests`, each stored file is
// digested.
struct RequestsFor {
  std::size_t collection = 0;
  bool digests = false;
};

// The point-cloud files of every coordinate system in scan order (cs, then n), each from
// collectionRoot followed directly by points_<cs>_<n>.bin, into the folder's bin/, checked by the
// point-cloud reader before it is stored, at most kMaxPointCloudFileBytes, all in one group.
// With a decoder, each stored file is handed to it. Appended to `requests`, which a million of
// them fill without a second vector of their own.
void addPointCloudRequests(const Collection& collection, const CollectionFolder& folder,
                           std::vector<FetchRequest>& requests,
                           BackgroundDecoder* decoder = nullptr, RequestsFor those = {});

// Where the file of each of addPointCloudRequests' indices is and comes from.
PlaceOf pointCloudPlaces(const Collection& collection, const CollectionFolder& folder);

// One thumbnail per image, from its url as stored, into the folder's thumbs/, at most
// kMaxThumbnailBytes, all in one group; each request's index is its image's.
std::vector<FetchRequest> thumbnailRequests(const ImageSet& imageSet,
                                            const CollectionFolder& folder, RequestsFor those = {});

// Where the thumbnail of each of thumbnailRequests' indices (the image's) is and comes from.
PlaceOf thumbnailPlaces(const ImageSet& imageSet, const CollectionFolder& folder);

// The thumbnails' paths, one per image, as thumbnailRequests names them.
std::vector<std::string> thumbnailFiles(const ImageSet& imageSet, const CollectionFolder& folder);

// The files a run makes in the collection folder: soap.xml, 0.json, the point-cloud files in the
// order addPointCloudRequests names them, and the thumbnails and the PLY files when asked for.
std::vector<std::string> collectionFilePaths(const Collection& collection,
                                             const CollectionFolder& folder, bool withThumbnails,
                                             bool withPly);

struct CollectionFiles {
  std::vector<FileError> rejected;  // point-cloud files on disk that the reader refuses
  MissingFiles pointClouds;         // point-cloud files still missing
  MissingFiles thumbnails;          // thumbnails still missing (with withThumbnails)
  std::vector<FileDigest> stored;   // the files this fetch stored, with withDigests
};

// Fetches the missing point-cloud files and, with withThumbnails, the missing thumbnails (what a
// separate thumbnail step would fetch after them), in one batch: pipelined per origin, the
// origins served at once (thumbnails on another host download while the point clouds do; on the
// same origin they share its pipeline). Afterwards every point-cloud file on disk is read into
// the collection: those fetched are decoded on other threads as they are stored, from the
// bytes their check read back, the others are read from the folder once the batch is over; their
// points are held, or only counted as each fetch says.
// With withDigests, each file stored is digested on the thread that stores it, from the bytes
// the file holds.
CollectionFiles downloadCollectionFiles(HttpClient& client, Collection& collection,
                                        const CollectionFolder& folder, bool withThumbnails,
                                        const FetchProgress& progress, bool withDigests = false);

// One collection among several whose files are fetched together.
struct CollectionFilesFetch {
  Collection* collection;
  const CollectionFolder* folder;
  // Called on a decoding thread, without waiting, once every point-cloud file of the collection
  // was fetched and read in this batch (never when one was not); its points may be read from
  // then on.
  std::function<void()> whenPointsRead = {};
  // Held when a PLY or viewer file is to be written from the points; counted otherwise, so that
  // each file's points go as soon as they are counted.
  Points points = Points::held;
};

// The same for several collections in one batch: the files of those that share an origin share
// its pipeline, and each collection gets its own files still missing. The files among `again`
// are fetched even though they stand in their folders, and replace them. The files are decoded
// on `decoding` (the run's decoding threads), or without it on threads of the batch's own.
std::vector<CollectionFiles> downloadFilesOfCollections(
    HttpClient& client, const std::vector<CollectionFilesFetch>& fetches, bool withThumbnails,
    const FetchProgress& progress, bool withDigests = false,
    const std::unordered_set<std::string>* again = nullptr, ThreadPool* decoding = nullptr);
