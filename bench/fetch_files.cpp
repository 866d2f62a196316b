// fetch-files: fetches URLs (one per line of a file) into a folder with the pipelined batch, and
// reports files, wall time, files/s and the process's peak memory.
//   fetch-files DIR URL_FILE
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "http/batch.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: fetch-files DIR URL_FILE" << std::endl;
    return 2;
  }
  std::vector<FetchRequest> requests;
  const FolderHandle folder = openFolder(argv[1]);
  std::ifstream urls(argv[2]);
  for (std::string url; std::getline(urls, url);)
    if (!url.empty()) requests.push_back({url, folder, std::to_string(requests.size())});
  HttpClient client(std::chrono::seconds(60));
  auto start = std::chrono::steady_clock::now();
  std::vector<FetchResult> results = fetchFiles(client, requests);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::size_t failed = 0;
  for (const FetchResult& r : results) failed += r.status.ok() ? 0 : 1;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%zu files (%zu failed) in %.3f s, %.0f files/s, peak memory %.1f MB\n",
              requests.size(), failed, seconds, static_cast<double>(requests.size()) / seconds,
              static_cast<double>(usage.ru_maxrss) / 1024.0);
  return failed == 0 ? 0 : 1;
}
