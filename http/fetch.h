// What a fetch of many files is asked and answers: the requests, their results, the progress.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/folder.h"
#include "base/open_folder.h"
#include "base/status.h"

// The SHA-256 of the bytes a file was stored with, and its stamp as it was committed.
struct StoredDigest {
  std::string sha256;
  FileStamp stamp;
};

// What many requests do with their answers, held once for all of them: a batch of a million
// requests holds no callable for each. Each request says which of them it is (FetchRequest::index).
struct FetchHooks {
  // Says why a complete answer could not be used, or ok. It sees the whole body, read back from
  // the temporary file before the answer takes the file's name, so nothing unusable is stored.
  std::function<Status(std::size_t index, const std::string& body)> check;  // optional
  // Told once the file stands under its name; with a check, `body` holds what the check saw and
  // may be taken, another buffer swapped in for the next answer (it is empty without a check), so
  // that nobody reads the file again for it; with FetchGroup::digest, `digest` is the stored
  // bytes' (null otherwise).
  std::function<void(std::size_t index, std::string& body,
                     const std::shared_ptr<const StoredDigest>& digest)>
      stored;  // optional
  // Told of a whole answer that is not a success, with its body up to failedBodyBytes: what it
  // returns, when not empty, is added to the failure as ": <text>" (a service's own reason).
  std::function<std::string(std::size_t index, const std::string& body)> failed;  // optional
  std::size_t failedBodyBytes = 0;
};

// What a request other than a plain GET adds (a service call's POST): held apart, so that each of
// a million GETs carries one null pointer for it.
struct RequestCall {
  std::string method = "POST";
  std::string host;     // the Host header's value (a service may be connected to by another name)
  std::string headers;  // whole lines (Content-Type), after the client's own, each ending in CRLF
  std::string body;     // sent with its Content-Length
  // The request has a connection of its own, which goes once it is answered; its sending
  // direction is shut once it is sent, since a server may wait for that before it answers, except
  // through a proxy, which takes a client that stops sending for one that has gone (Squid aborts).
  bool alone = false;
};

// What the requests for files of one kind share, held once for thousands of them: a million
// requests hold one pointer to it.
struct FetchGroup {
  std::string urlBase;  // each request's URL is this followed by its own part
  // The folder the files go in, each written only with a whole, successful answer.
  FolderHandle folder;
  std::shared_ptr<const FetchHooks> hooks;  // may be null
  std::shared_ptr<const RequestCall> call;  // null for a GET
  std::uint64_t maxBytes = 0;               // a longer body is refused; 0 for no limit
  std::uint32_t kind = 0;                   // which kind of file it is, for the progress counts
  bool asText = false;  // stored as a text: a final line feed is added when it lacks one
  bool digest = false;  // take the stored bytes' SHA-256 into the result
};

// A file to fetch: its group, which of the hooks' requests it is, and in one string its URL's
// own part and its name (unless the URL ends in "/" and the name, as a point-cloud file's does),
// so that a request costs 56 bytes and one heap block.
struct FetchRequest {
  FetchRequest() = default;
  // `url` whole, into `name` in `folder`: a group of its own.
  FetchRequest(std::string url, FolderHandle folder, std::string_view name);
  // The group's base followed by `rest`, into `name` in the group's folder.
  FetchRequest(std::shared_ptr<const FetchGroup> group, std::string_view rest,
               std::string_view name, std::uint32_t index = 0);

  // The absolute http:// or https:// URL, in a string no larger than it.
  std::string url() const;
  // The local file's name in the group's folder, and its path, for messages.
  std::string name() const;
  std::string path() const { return group->folder->pathOf(name()); }
  // Not a conditional expression: its type would be a temporary std::string, the view left
  // dangling.
  std::string_view method() const {
    if (group->call) return group->call->method;
    return "GET";
  }
  // It asks for a connection of its own (RequestCall::alone).
  bool alone() const { return group->call && group->call->alone; }

  std::shared_ptr<const FetchGroup> group;
  std::uint32_t index = 0;  // which of the hooks' requests this is

 private:
  std::uint32_t urlSize_ = 0;  // of the URL's own part, at the start of parts_
  std::string parts_;
};

// How a fetch failed, as far as asking again is concerned.
enum class FailedBy : std::uint8_t {
  other,    // what asking again would not mend: a time-out, a bad answer, a file not written
  answer,   // a whole answer that is not a success: FetchFailure::httpStatus says which
  refused,  // the connection was turned away: nothing was sent
  reset,    // the peer reset the connection before the answer was in
  cut,      // the answer was cut short as often as the file's retries allow
};

// Why a file was not stored, held once for the files that failed alike (a million 404s share
// one): its line, around the URL of the request when it names it.
struct FetchFailure {
  std::string text;  // the whole line, or what comes before the URL
  bool namesUrl = false;
  std::string afterUrl;  // what follows the URL
  FailedBy by = FailedBy::other;
  std::uint16_t httpStatus = 0;  // of an answer that failed it
  // The server's Retry-After with that answer, when it gave one (negative otherwise).
  std::chrono::milliseconds retryAfter{-1};

  // The line `line`; or `before`, the request's URL and `after`.
  static FetchFailure saying(std::string line) {
    FetchFailure failure;
    failure.text = std::move(line);
    return failure;
  }
  static FetchFailure aroundUrl(std::string before, std::string after = "") {
    FetchFailure failure = saying(std::move(before));
    failure.namesUrl = true;
    failure.afterUrl = std::move(after);
    return failure;
  }
  bool operator==(const FetchFailure& other) const {
    return text == other.text && namesUrl == other.namesUrl && afterUrl == other.afterUrl &&
           by == other.by && httpStatus == other.httpStatus && retryAfter == other.retryAfter;
  }
};

// The line of a request that failed so.
std::string failureLine(const FetchFailure& failure, const FetchRequest& request);

// What became of a file to fetch, in 32 bytes: a collection may ask for a million.
struct FetchOutcome {
  // Why the file was not stored, or null once it is; a request that never had an answer says so.
  std::shared_ptr<const FetchFailure> failure = notFetched();
  std::shared_ptr<const StoredDigest> digest;  // with FetchGroup::digest, once stored

  static const std::shared_ptr<const FetchFailure>& notFetched();
};

// The same with its failure spelled out, for a few files.
struct FetchResult {
  Status status = Status::failure("not fetched");
  std::shared_ptr<const StoredDigest> digest;
};

// What each request's file was stored with, null for one not stored.
using StoredDigests = std::vector<std::shared_ptr<const StoredDigest>>;
inline StoredDigests digestsOf(const std::vector<FetchResult>& results) {
  StoredDigests digests;
  for (const FetchResult& result : results) digests.push_back(result.digest);
  return digests;
}

// How far a fetchFiles call has come, as totals over the whole call.
struct FetchStatus {
  std::size_t done = 0;   // files stored or given up
  std::size_t total = 0;  // files in all
  std::uint64_t bytes = 0;
  double waitSeconds = 0;  // > 0 while it waits before asking again for `retrying` files
  std::size_t retrying = 0;
  // The same counts per kind of file (FetchGroup::kind).
  std::vector<std::size_t> doneByKind, totalByKind;
  // Files that were there before and are counted as done, of `done`.
  std::size_t present = 0;
  // The answers whose length was announced (Content-Length) as they began, and those lengths.
  std::size_t announcedFiles = 0;
  std::uint64_t announcedBytes = 0;
};

// Told of every file done and of body bytes as they arrive, and of each wait before a retry.
using FetchProgress = std::function<void(const FetchStatus&)>;

// Totals over a whole fetch, for its progress callback: the origins served at once report through
// it, and every change takes its lock, so the callback sees one state at a time.
class FetchTally {
 public:
  // The requests to fetch, and per kind the files there before, which count as done.
  FetchTally(const FetchProgress& progress, const std::vector<FetchRequest>& requests,
             const std::vector<std::size_t>& presentByKind);
  FetchTally(const FetchTally&) = delete;
  FetchTally& operator=(const FetchTally&) = delete;

  void fileDone(std::size_t kind, std::size_t count = 1);
  void bodyBytes(std::size_t count);
  void announced(std::uint64_t length);  // an answer began, this long
  // These files, done before, are to be asked for again after `wait`: no longer done meanwhile.
  void waitToRetry(const std::vector<FetchRequest>& again, std::chrono::milliseconds wait);
  void retryBegins();

 private:
  void report() const;  // with the lock held

  const FetchProgress& progress_;
  std::mutex mutex_;
  FetchStatus status_;
};
