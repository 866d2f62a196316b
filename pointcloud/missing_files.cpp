#include "pointcloud/missing_files.h"

#include <algorithm>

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
  FetchProgress withPresent;
  if (progress)
    withPresent = [&progress, &presentByKind](const FetchStatus& status) {
      FetchStatus whole = status;
      for (std::size_t kind = 0; kind < presentByKind.size(); ++kind) {
        whole.totalByKind.resize(std::max(whole.totalByKind.size(), kind + 1));
        whole.doneByKind.resize(whole.totalByKind.size());
        whole.totalByKind[kind] += presentByKind[kind];
        whole.doneByKind[kind] += presentByKind[kind];
        whole.present += presentByKind[kind];
      }
      whole.total += whole.present;
      whole.done += whole.present;
      progress(whole);
    };
  std::vector<FetchResult> results = fetchFiles(client, requests, withPresent);
  for (std::size_t i = 0; i < results.size(); ++i)
    if (!results[i].ok)
      missing.at(requests[i].kind).push_back({requests[i].file, results[i].error});
  return missing;
}
