// Fetching the files of a collection folder that are not there yet, and the list of those still
// missing afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/sha256.h"
#include "base/status.h"
#include "http/batch.h"
#include "http/client.h"

// Where the file a request index names lies and comes from.
struct FilePlace {
  std::string path;  // as the user sees it, as FetchRequest::path gives it
  std::string url;   // as FetchRequest::url gives it
};
// The place of the file of each FetchRequest::index of one kind.
using PlaceOf = std::function<FilePlace(std::uint32_t index)>;

// Files of one kind still missing, with why, in the order they were asked for. A collection may
// claim a million files that all fail alike: each costs eight bytes, its index and the number of
// its reason; its path and URL are made again from the index when asked for, and a reason is held
// once for all the files whose reasons differ only by their own URL.
class MissingFiles {
 public:
  explicit MissingFiles(PlaceOf place = nullptr) : place_(std::move(place)) {}

  // The file of request `index`, whose URL is `url`, was not stored, for `reason`.
  void add(std::uint32_t index, const std::string& url, const std::string& reason);
  void reserve(std::size_t count) { files_.reserve(count); }

  std::size_t size() const { return files_.size(); }
  bool empty() const { return files_.empty(); }
  std::uint32_t index(std::size_t i) const { return files_[i].index; }
  // The i-th file's path, reason and URL, as they were when it failed.
  FileError operator[](std::size_t i) const;
  std::vector<FileError> all() const;

 private:
  struct File {
    std::uint32_t index;
    std::uint32_t reason;  // in reasons_
  };
  // A reason with the file's URL cut out at `urlAt` (npos: it does not name the URL).
  using Reason = std::pair<std::string, std::size_t>;

  PlaceOf place_;
  std::vector<File> files_;
  std::vector<const Reason*> reasons_;  // by number, into reasonNumbers_
  std::map<Reason, std::uint32_t> reasonNumbers_;
};

// What became of the files of one kind.
struct KindOfFiles {
  MissingFiles missing;            // still missing, with why
  std::vector<FileDigest> stored;  // stored by this fetch, for requests that asked for a digest
};

// Fetches every request whose file does not exist yet (an existing entry of any kind counts as
// present), and those whose file is among `again` (fetched in its place), in the given order;
// returns what became of them by the requests' kind, one for each of `places`, which says where
// the files of that kind are. No connection is made when nothing is missing.
std::vector<KindOfFiles> fetchMissingFiles(HttpClient& client, std::vector<FetchRequest> wanted,
                                           const std::vector<PlaceOf>& places,
                                           const FetchProgress& progress,
                                           const std::unordered_set<std::string>* again = nullptr);
