// The pipelined fetch of the requests that go to one origin, over one connection at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/workers.h"
#include "http/client.h"
#include "http/fetch.h"
#include "http/reconnect.h"
#include "http/response_reader.h"
#include "http/url.h"
#include "http/window.h"

class OriginBatch {
 public:
  OriginBatch(HttpClient& client, Origin origin, FetchTally& tally);

  // Queues a request whose URL has this origin. Its text is made only as it goes out: a batch of
  // thousands holds no more than its window of request texts, and no copy of their URLs.
  void add(const FetchRequest& request);
  std::size_t size() const { return requests_.size(); }
  const FetchRequest& request(std::size_t k) const { return *requests_[k]; }  // the k-th queued

  // Fetches everything queued; complete answers are checked and stored by `storing`, which the
  // batches of one fetch share and which must finish before the batch goes. Once it has finished,
  // results() holds, in the order queued, what became of each request (to be taken; the files
  // that failed alike one after the other share their failure), and
  // redirects() the requests whose answer redirects, by their place in that order, each with the
  // absolute URL to follow (the result is then not ok and has no error).
  void run(Workers& storing);
  std::vector<FetchOutcome>& results() { return results_; }
  const std::vector<std::pair<std::size_t, std::string>>& redirects() const { return redirects_; }

 private:
  struct IncomingResponse;
  struct Sent;
  // With `carried`, the connection carried `sentBefore` behind another step's requests.
  ConnectionEnd runConnection(Connection& connection, const HttpClient::Ride* carried,
                              const Sent& sentBefore);
  WindowState windowState(const Sent& sent, bool afterAnswer) const;
  // The next `count` requests from sent.next on, up to one that goes alone, as they are sent.
  std::string windowText(Sent& sent, std::size_t count);
  // Sends what the window policy says; `afterAnswer` once an answer is in, not as it begins.
  // Once the last request is out, another step's ride offered on the origin goes behind it.
  void send(Connection& connection, Sent& sent, bool afterAnswer);
  void sendAlone(Connection& connection, std::size_t index);
  // A complete answer: its result, or for a success its storing, which goes to the storing workers.
  void settle(std::shared_ptr<IncomingResponse> answer);
  void store(IncomingResponse& answer, std::size_t index);
  // Fails the next `count` requests with `reason`; a call with `callReason`, when given, since
  // its failure line names no file that would tell which request it was.
  void giveUp(std::size_t count, const std::string& reason, FailedBy by,
              const std::string* callReason = nullptr);
  // Request `index` failed so: the failure of the one before it when they failed alike.
  void fail(std::size_t index, FetchFailure failure);
  std::string url(std::size_t index) const { return requests_[index]->url(); }
  // As it goes to the connection, or with `asOrigin` as the origin itself sees it.
  std::string requestHead(std::size_t index, bool asOrigin = false) const;
  // With the client's tap: `sent` went out as request `index`, which is kept until its answer.
  void noteSent(std::size_t index, std::string sent);
  // With the client's tap: tells it of the exchange of request next_, whose answer took `raw`.
  void tellTap(std::string&& raw, const ResponseParser& parser, ResponseEnd how,
               const ResponseReader& reader);
  bool viaHttpProxy() const { return !origin_.tls && client_.proxyTo(origin_); }

  HttpClient& client_;
  Origin origin_;
  FetchTally& tally_;
  std::vector<const FetchRequest*> requests_;
  std::vector<FetchOutcome> results_;
  std::shared_ptr<const FetchFailure> lastFailure_;
  std::vector<std::pair<std::size_t, std::string>> redirects_;  // few: not one a request
  std::unordered_map<std::size_t, int> cuts_;  // per request: its answers cut short so far
  std::size_t next_ = 0;                       // first request without a result
  WindowPolicy window_;
  Workers* storing_ = nullptr;          // while it runs
  HttpClient::Ride* riding_ = nullptr;  // another step's requests sent behind these
  // With the client's tap, the connection's requests in flight from next_ on, as noteSent kept
  // them, and the connection's peer.
  struct TappedRequest {
    std::string bytes;
    std::chrono::system_clock::time_point time;
  };
  std::deque<TappedRequest> tapped_;
  std::string peer_;
};

// Complete answers waiting to be stored, each holding its temporary file open, and the threads
// that store them for all the origins of a fetch: one for a single origin (a second would only
// contend with it and with the decoding for the processors), two when several are served, so that
// the stores of one (thumbnails) never wait behind the checks of another (point clouds), and two
// when the stored bytes are digested, which costs as much again as the checks.
constexpr std::size_t kStoringQueue = 16;
constexpr std::size_t kMaxStoringThreads = 2;
