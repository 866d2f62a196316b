#include "pointcloud/missing_files.h"

#include "collection/folder.h"
#include "pointcloud/progress_line.h"

std::vector<MissingFile> fetchMissingFiles(boost::asio::io_context& io, const FetchOptions& options,
                                           const std::string& folder,
                                           const std::vector<WantedFile>& wanted,
                                           const std::string& label, const AnswerCheck& check) {
  std::vector<FetchRequest> requests;
  std::vector<const WantedFile*> fetched;
  for (const WantedFile& file : wanted) {
    std::string path = joinPath(folder, file.name);
    if (pathExists(path)) continue;
    FetchRequest request;
    request.url = file.url;
    request.file = path;
    request.check = check;
    requests.push_back(std::move(request));
    fetched.push_back(&file);
  }
  std::vector<MissingFile> missing;
  if (requests.empty()) return missing;
  std::vector<FetchResult> results;
  {
    ProgressLine progress(label, requests.size());
    FetchOptions withProgress = options;
    withProgress.progress = progress.callback();
    results = fetchFiles(io, requests, withProgress);
  }
  for (std::size_t i = 0; i < results.size(); ++i)
    if (!results[i].ok) missing.push_back({fetched[i]->name, results[i].error});
  return missing;
}
