// Fetching many files into local paths with as few connections and round trips as possible:
// per host, one connection with requests pipelined and answers taken in request order.
#pragma once

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct FetchRequest {
  std::string url;   // absolute http:// URL
  std::string file;  // local path; written only with a whole, successful answer
};

struct FetchResult {
  bool ok = false;
  std::string error;  // why the file was not stored, when not ok
};

struct FetchOptions {
  std::chrono::milliseconds timeout{60000};  // for each wait on a connection
  // When set, told of every file done (stored or given up) and of body bytes as they arrive,
  // as totals over the whole call: (files done, bytes received).
  std::function<void(std::size_t, std::uint64_t)> progress;
};

// Fetches every request, hosts in order of first appearance, and answers for each, in order.
// Redirects (3xx with Location) are followed up to 5 hops. A file is stored only from a 2xx answer
// that arrived whole; every other outcome leaves the file missing and says why. A connection that
// ends early is replaced and the unanswered requests are asked again, so that every connection
// stores or gives up at least one file. Throws std::runtime_error naming the file when a local
// file cannot be written.
std::vector<FetchResult> fetchFiles(boost::asio::io_context& io,
                                    const std::vector<FetchRequest>& requests,
                                    const FetchOptions& options);
