#include "pointcloud/missing_files.h"

#include "base/folder.h"

std::vector<KindOfFiles> fetchMissingFiles(HttpClient& client, std::vector<FetchRequest> wanted,
                                           std::size_t kinds, const FetchProgress& progress) {
  // The paths are lent to pathsExist and taken back: no second copy of a million of them.
  std::vector<std::string> paths;
  paths.reserve(wanted.size());
  for (FetchRequest& request : wanted) paths.push_back(std::move(request.file));
  const std::vector<bool> present = pathsExist(paths);
  for (std::size_t i = 0; i < wanted.size(); ++i) wanted[i].file = std::move(paths[i]);
  paths = std::vector<std::string>();
  // The missing ones move to the front, in their order, in place.
  std::vector<std::size_t> presentByKind(kinds);
  std::size_t missing = 0;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (present[i])
      ++presentByKind.at(wanted[i].kind);
    else if (missing++ != i)
      wanted[missing - 1] = std::move(wanted[i]);
  }
  wanted.resize(missing);
  std::vector<KindOfFiles> files(kinds);
  if (wanted.empty()) return files;
  // The files on disk already count as done: a rerun shows how far the collection is.
  std::vector<FetchResult> results = fetchFiles(client, wanted, progress, presentByKind);
  for (std::size_t i = 0; i < results.size(); ++i) {
    FetchRequest& request = wanted[i];
    KindOfFiles& kind = files.at(request.kind);
    if (!results[i].ok) {
      kind.missing.push_back({std::move(request.file), std::move(results[i].error), request.url()});
      kind.missingIndices.push_back(request.index);
    } else if (results[i].digest) {
      kind.stored.push_back(
          {std::move(request.file), results[i].digest->sha256, results[i].digest->stamp});
    }
  }
  return files;
}
