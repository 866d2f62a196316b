#include "pointcloud/missing_files.h"

#include "base/folder.h"

std::vector<KindOfFiles> fetchMissingFiles(HttpClient& client, std::vector<FetchRequest> wanted,
                                           std::size_t kinds, const FetchProgress& progress,
                                           const std::unordered_set<std::string>* again) {
  std::vector<std::string> paths;
  for (const FetchRequest& request : wanted) paths.push_back(request.path());
  const std::vector<bool> present = pathsExist(paths);
  std::vector<FetchRequest> requests;
  std::vector<std::size_t> presentByKind(kinds);
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (!present[i] || (again && again->count(wanted[i].path())))
      requests.push_back(std::move(wanted[i]));
    else
      ++presentByKind.at(wanted[i].kind);
  }
  std::vector<KindOfFiles> files(kinds);
  if (requests.empty()) return files;
  // The files on disk already count as done: a rerun shows how far the collection is.
  std::vector<FetchResult> results = fetchFiles(client, requests, progress, presentByKind);
  for (std::size_t i = 0; i < results.size(); ++i) {
    KindOfFiles& kind = files.at(requests[i].kind);
    if (!results[i].ok)
      kind.missing.push_back({requests[i].path(), results[i].error, requests[i].url()});
    else if (requests[i].digest)
      kind.stored.push_back({requests[i].path(), results[i].sha256, results[i].stamp});
  }
  return files;
}
