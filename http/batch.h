// Fetching many files into local paths with as few connections and round trips as possible:
// per origin, one connection with requests pipelined and answers taken in request order.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "http/client.h"

// Says why a complete answer could not be used: "" when it can. It sees the whole body, read back
// from the temporary file before the answer takes the file's name, so nothing unusable is stored.
using AnswerCheck = std::function<std::string(const std::string& body)>;
// Told once the file stands under its name; with a check, `body` holds what the check saw and may
// be taken, another buffer swapped in for the next answer (it is empty without a check), so that
// nobody reads the file again for it.
using StoredFile = std::function<void(std::string& body)>;

// A file to fetch.
struct FetchRequest {
  FetchRequest() = default;
  FetchRequest(std::string url, std::string file)
      : urlRest(std::move(url)), file(std::move(file)) {}
  // The URL `base` followed by `rest`: thousands of requests share one base, held once.
  FetchRequest(std::shared_ptr<const std::string> base, std::string rest, std::string file)
      : urlBase(std::move(base)), urlRest(std::move(rest)), file(std::move(file)) {}

  // The absolute http:// or https:// URL.
  std::string url() const { return urlBase ? *urlBase + urlRest : urlRest; }

  std::shared_ptr<const std::string> urlBase;  // may be null
  std::string urlRest;
  std::string file;            // local path; written only with a whole, successful answer
  bool asText = false;         // stored as a text: a final line feed is added when it lacks one
  std::uint64_t maxBytes = 0;  // a longer body is refused; 0 for no limit
  AnswerCheck check;           // optional
  std::size_t kind = 0;        // which kind of file it is, for the progress counts
  StoredFile stored;           // optional
};

// What became of a file to fetch.
struct FetchResult {
  bool ok = false;
  std::string error;  // why the file was not stored, when not ok
  // The failure may pass: a transient status, a refused or reset connection; with the server's
  // Retry-After, when it gave one (negative otherwise).
  bool transient = false;
  std::chrono::milliseconds retryAfter{-1};
};

// How far a fetchFiles call has come, as totals over the whole call.
struct FetchStatus {
  std::size_t done = 0;   // files stored or given up
  std::size_t total = 0;  // files in all
  std::uint64_t bytes = 0;
  double waitSeconds = 0;  // > 0 while it waits before asking again for `retrying` files
  std::size_t retrying = 0;
  // The same counts per kind of file (FetchRequest::kind).
  std::vector<std::size_t> doneByKind, totalByKind;
};

// Told of every file done and of body bytes as they arrive, and of each wait before a retry.
using FetchProgress = std::function<void(const FetchStatus&)>;

// Fetches every request, each origin's requests in order, answers for each in order; the origins
// are served at once, one thread each, when there are several.
// Redirects (3xx with Location) are followed up to 5 hops. A file is stored only from a 2xx answer
// that arrived whole and passed its check; every other outcome leaves the file missing and says
// why. Transient failures are asked for again, in up to client.retries() rounds after waits of
// about 0.5, 1, 2 s (or what the server's Retry-After asks, at most 60 s): one wait per round for
// everything still owed, not one per file. A connection that ends early is replaced and the
// unanswered requests are asked again, so that every connection stores or gives up at least one
// file; bytes that arrive while no request is outstanding end the connection as a protocol error.
// Throws std::runtime_error naming the file when a local file cannot be written.
std::vector<FetchResult> fetchFiles(HttpClient& client, const std::vector<FetchRequest>& requests,
                                    const FetchProgress& progress = nullptr);
