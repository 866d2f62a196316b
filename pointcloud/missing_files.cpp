#include "pointcloud/missing_files.h"

#include "base/folder.h"

std::vector<KindOfFiles> fetchMissingFiles(HttpClient& client, std::vector<FetchRequest> wanted,
                                           std::size_t kinds, const FetchProgress& progress,
                                           const std::unordered_set<std::string>* again) {
  std::vector<bool> present;
  {
    std::vector<std::string> paths;
    paths.reserve(wanted.size());
    for (const FetchRequest& request : wanted) paths.push_back(request.path());
    present = pathsExist(paths);
    if (again)
      for (std::size_t i = 0; i < wanted.size(); ++i)
        if (present[i] && again->count(paths[i])) present[i] = false;
  }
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
      kind.missing.push_back({request.path(), std::move(results[i].error), request.url()});
      kind.missingIndices.push_back(request.index);
    } else if (results[i].digest) {
      kind.stored.push_back({request.path(), results[i].digest->sha256, results[i].digest->stamp});
    }
  }
  return files;
}
