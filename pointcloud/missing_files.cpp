#include "pointcloud/missing_files.h"

#include <unordered_map>

#include "base/open_folder.h"

void MissingFiles::add(std::uint32_t index, const std::string& url, const std::string& reason) {
  const std::size_t urlAt = url.empty() ? std::string::npos : reason.find(url);
  Reason cut(reason, urlAt);
  if (urlAt != std::string::npos) cut.first.erase(urlAt, url.size());
  const auto [found, added] =
      reasonNumbers_.emplace(std::move(cut), static_cast<std::uint32_t>(reasons_.size()));
  if (added) reasons_.push_back(&found->first);
  files_.push_back({index, found->second});
}

FileError MissingFiles::operator[](std::size_t i) const {
  FilePlace place = place_(files_[i].index);
  const auto& [cut, urlAt] = *reasons_[files_[i].reason];
  std::string reason = cut;
  if (urlAt != std::string::npos) reason.insert(urlAt, place.url);
  return {std::move(place.path), std::move(reason), std::move(place.url)};
}

std::vector<FileError> MissingFiles::all() const {
  std::vector<FileError> files;
  files.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) files.push_back((*this)[i]);
  return files;
}

std::vector<KindOfFiles> fetchMissingFiles(HttpClient& client, std::vector<FetchRequest> wanted,
                                           const std::vector<PlaceOf>& places,
                                           const FetchProgress& progress,
                                           const std::unordered_set<std::string>* again) {
  const std::size_t kinds = places.size();
  std::vector<bool> present(wanted.size());
  {
    // Thousands of names in a few folders: each listed once through the descriptor its files go
    // in by, rather than looked up name by name (a fresh folder answers missing names slowly).
    std::unordered_map<const OpenFolder*, std::unordered_set<std::string>> listings;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      const OpenFolder& folder = *wanted[i].group->folder;
      const auto [listing, first] = listings.try_emplace(&folder);
      if (first)
        forEachName(folder, [&names = listing->second](const std::string& name) {
          names.insert(name);
          return true;
        });
      present[i] =
          listing->second.count(wanted[i].name()) > 0 && !(again && again->count(wanted[i].path()));
    }
  }
  // The missing ones move to the front, in their order, in place.
  std::vector<std::size_t> presentByKind(kinds);
  std::size_t missing = 0;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (present[i])
      ++presentByKind.at(wanted[i].group->kind);
    else if (missing++ != i)
      wanted[missing - 1] = std::move(wanted[i]);
  }
  wanted.resize(missing);
  std::vector<KindOfFiles> files;
  for (const PlaceOf& place : places) files.push_back({MissingFiles(place), {}});
  if (wanted.empty()) return files;
  // The files on disk already count as done: a rerun shows how far the collection is.
  std::vector<FetchOutcome> results = fetchFileOutcomes(client, wanted, progress, presentByKind);
  std::vector<std::size_t> failed(kinds);
  for (std::size_t i = 0; i < results.size(); ++i)
    if (results[i].failure) ++failed.at(wanted[i].group->kind);
  for (std::size_t kind = 0; kind < kinds; ++kind) files[kind].missing.reserve(failed[kind]);
  for (std::size_t i = 0; i < results.size(); ++i) {
    const FetchRequest& request = wanted[i];
    KindOfFiles& kind = files.at(request.group->kind);
    if (results[i].failure) {
      // A million of them, each line made and cut again one at a time.
      kind.missing.add(request.index, request.url(), failureLine(*results[i].failure, request));
    } else if (results[i].digest) {
      kind.stored.push_back({request.path(), results[i].digest->sha256, results[i].digest->stamp});
    }
  }
  return files;
}
