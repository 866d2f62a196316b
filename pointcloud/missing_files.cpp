#include "pointcloud/missing_files.h"

#include "base/folder.h"

std::vector<std::vector<FileError>> fetchMissingFiles(HttpClient& client,
                                                      std::vector<FetchRequest> wanted,
                                                      std::size_t kinds,
                                                      const FetchProgress& progress) {
  std::vector<std::string> files;
  for (const FetchRequest& request : wanted) files.push_back(request.file);
  const std::vector<bool> present = pathsExist(files);
  std::vector<FetchRequest> requests;
  std::vector<std::size_t> presentByKind(kinds);
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (!present[i])
      requests.push_back(std::move(wanted[i]));
    else
      ++presentByKind.at(wanted[i].kind);
  }
  std::vector<std::vector<FileError>> missing(kinds);
  if (requests.empty()) return missing;
  // The files on disk already count as done: a rerun shows how far the collection is.
  std::vector<FetchResult> results = fetchFiles(client, requests, progress, presentByKind);
  for (std::size_t i = 0; i < results.size(); ++i)
    if (!results[i].ok)
      missing.at(requests[i].kind).push_back({requests[i].file, results[i].error, requests[i].url()});
  return missing;
}
