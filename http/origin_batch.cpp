#include "http/origin_batch.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "base/atomic_file.h"
#include "base/sha256.h"
#include "base/url_limit.h"
#include "http/reconnect.h"
#include "http/request.h"
#include "http/response_reader.h"
#include "http/retry.h"
#include "http/url.h"

namespace {

// Requests kept in flight on one connection: as many as nginx answers on one connection by
// default, so a whole batch of that size goes in one round trip. Requests are written while answers
// are read, so no write waits on a server that is itself waiting for its answers to be read.
constexpr std::size_t kWindow = 1000;
// Requests are added once this many answers are in: fewer, larger writes.
constexpr std::size_t kRefillRequests = 32;

// Out of descriptors, a connection waits for others to close, pausing this long between tries;
// only this long a wait with none coming back is a failure (as for the files written).
constexpr std::chrono::milliseconds kDescriptorWait{20};
constexpr std::chrono::milliseconds kLongestDescriptorWait{60000};

// "<what> from <url>", in a string no larger than it: thousands of files may fail alike.
std::string fromUrl(const std::string& what, const FetchRequest& request) {
  const std::string url = request.url();
  std::string text;
  text.reserve(what.size() + 6 + url.size());
  return text.append(what).append(" from ").append(url);
}

std::string sizeText(std::uint64_t bytes) {
  if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

// The answer being received for one request.
struct OriginBatch::IncomingResponse {
  explicit IncomingResponse(const FetchRequest& request) : file(request.folder, request.name) {}
  ResponseParser parser;
  AtomicFile file;
};

OriginBatch::OriginBatch(HttpClient& client, Origin origin, FetchTally& tally)
    : client_(client), origin_(std::move(origin)), tally_(tally) {}

void OriginBatch::add(const FetchRequest& request) {
  requests_.push_back(&request);
  results_.emplace_back();
}

void OriginBatch::run(Workers& storing) {
  storing_ = &storing;
  int timeoutsInARow = 0;
  std::chrono::milliseconds waitedForDescriptors{0};
  while (next_ < requests_.size()) {
    std::optional<Connection> connection;
    bool reused = false;
    try {
      connection = client_.takeIdle(origin_);
      reused = connection.has_value();
      if (!connection) {
        connection.emplace(client_.connect(origin_));
        connection->keepAlive();
      }
    } catch (const ConnectError& error) {
      // Out of descriptors: other origins and the storing of answers give theirs back soon.
      if (error.exhausted && waitedForDescriptors < kLongestDescriptorWait) {
        std::this_thread::sleep_for(kDescriptorWait);
        waitedForDescriptors += kDescriptorWait;
        continue;
      }
      giveUp(requests_.size() - next_, error.what(), error.refused);
      break;
    }
    ConnectionEnd ending = runConnection(*connection);
    ending.reused = reused;
    if (ending.reusable) client_.keepIdle(origin_, std::move(*connection));
    connection.reset();
    if (next_ == requests_.size()) break;
    const bool warmOneGone = reused && !ending.anyByte;
    timeoutsInARow = ending.timedOut && !warmOneGone ? timeoutsInARow + 1 : 0;
    // Cuts are counted per file, a few files at most: no count for every file of the batch.
    const int cutsOfFirst = ending.cut ? ++cuts_[next_] : 0;
    switch (nextConnection(ending, timeoutsInARow, cutsOfFirst, client_.retries())) {
      case NextConnection::fullWindow:
        // A server that closes after so many answers says how many it takes on one connection:
        // no more go in flight, so that none is sent for nothing.
        if (ending.closedByServer) perConnection_ = std::max<std::size_t>(1, ending.carried);
        lone_ = false;
        break;
      case NextConnection::loneFirst:
        lone_ = true;
        break;
      case NextConnection::giveUpFirst:
        giveUp(1, ending.fileReason, ending.reset);
        break;
      case NextConnection::giveUpAll:
        giveUp(requests_.size() - next_, ending.reason, ending.reset);
        break;
    }
  }
}

void OriginBatch::giveUp(std::size_t count, const std::string& reason, bool transient) {
  for (std::size_t i = 0; i < count; ++i) {
    results_[next_].status = Status::failure(reason);
    results_[next_++].transient = transient;
  }
  for (std::size_t i = next_ - count; i < next_; ++i) tally_.fileDone(requests_[i]->kind);
}

void OriginBatch::send(Connection& connection, std::size_t first, std::size_t capacity,
                       std::size_t& sent) {
  const std::size_t window = lone_ ? 1 : kWindow;
  const std::size_t last = first + std::min(requests_.size() - first, capacity);
  std::string text;
  for (; sent < last && sent - next_ < window; ++sent) text += requestText(sent);
  if (!text.empty() && !connection.writeError()) connection.send(std::move(text));
}

std::string OriginBatch::requestText(std::size_t index) const {
  HttpUrl parsed;
  static_cast<void>(parseHttpUrl(url(index), parsed));  // it parsed when it was queued
  const RequestForm form = client_.formFor(origin_, percentEncodePath(parsed.target));
  return buildGetRequest(form.target, origin_.authority, form.extraHeaders);
}

ConnectionEnd OriginBatch::runConnection(Connection& connection) {
  ConnectionEnd ending;
  ending.startedLone = lone_;
  const std::size_t first = next_;
  std::size_t sent = next_;
  // A warm connection may have carried answers of an earlier step already.
  const std::size_t carried = connection.answersCarried();
  const std::size_t capacity = perConnection_ > carried ? perConnection_ - carried : 0;
  ResponseReader reader(connection);
  // The wait for answers counts from now: a warm connection may have sat idle for longer than
  // the time-out (a Retry-After, a slow step before this one), which is no silence of the server.
  connection.restartProgressWindow();
  send(connection, first, capacity, sent);
  for (;;) {
    if (sent == next_) {
      // Nothing in flight and no more allowed: the server takes no more on this connection.
      ending.announced = true;
      return ending;
    }
    auto incoming = std::make_shared<IncomingResponse>(*requests_[next_]);
    IncomingResponse& answer = *incoming;
    const std::uint64_t maxBytes = requests_[next_]->maxBytes;
    answer.parser.setBodyLimit(maxBytes);
    ResponseEnd how = reader.read(answer.parser, [&](const char* data, std::size_t n) {
      ending.anyByte = true;
      if (!isSuccess(answer.parser.head())) return;
      answer.file.append(data, n);
      tally_.bodyBytes(n);
    });
    ending.anyByte = ending.anyByte || answer.parser.bytesSeen() > 0;
    if (answer.parser.bodyOverLimit()) {
      // The rest of this body is not worth reading: the connection goes, the others stay.
      giveUp(1, "the answer from " + url(next_) + " is larger than " + sizeText(maxBytes));
      ++ending.settled;
      ending.announced = true;
      return ending;
    }
    if (how == ResponseEnd::failed || how == ResponseEnd::cutShort) {
      // After lost framing the fault may lie with an earlier answer that ran past its length, so
      // this request is asked again, alone, before it is given up.
      ending.fileReason = reader.describe(how, answer.parser, url(next_));
      ending.reason = how == ResponseEnd::failed ? ending.fileReason
                                                 : connection.describeEnd(reader.endError());
      ending.timedOut =
          how == ResponseEnd::cutShort && reader.endError() == boost::asio::error::timed_out;
      ending.reset =
          how == ResponseEnd::cutShort && reader.endError() == boost::asio::error::connection_reset;
      ending.cut = how == ResponseEnd::cutShort && reader.endError() == boost::asio::error::eof &&
                   answer.parser.bytesSeen() > 0;
      return ending;
    }
    bool closing = how == ResponseEnd::closed || answer.parser.head().closeAfter;
    ending.closedByServer = closing;
    connection.answerTaken();
    ending.carried = connection.answersCarried();
    settle(std::move(incoming));
    connection.restartProgressWindow();
    ++ending.settled;
    lone_ = false;  // the lone request went through: the window opens again
    if (closing || next_ == requests_.size()) {
      ending.announced = true;
      ending.reusable = !closing && !reader.hasUnreadBytes() && !connection.writeError();
      return ending;
    }
    if (sent == next_ && reader.hasUnreadBytes()) {
      // Every request sent has its answer: these bytes answer nothing that was asked.
      ending.reason = ending.fileReason =
          origin_.authority + " sent bytes that answer no request, before the answer to " +
          url(next_);
      return ending;
    }
    if (sent - next_ + kRefillRequests <= (lone_ ? 1 : kWindow))
      send(connection, first, capacity, sent);
  }
}

void OriginBatch::settle(std::shared_ptr<IncomingResponse> answer) {
  const ResponseHead& head = answer->parser.head();
  const std::size_t index = next_++;
  const FetchRequest& request = *requests_[index];
  FetchResult& result = results_[index];
  std::string redirect;
  const Status usable = isSuccess(head) ? unusableSuccess(answer->parser) : Status::success();
  if (isSuccess(head) && usable.ok()) {
    // Storing costs the file system about as much as receiving costs the network: it goes on
    // beside the receipt of the next answers.
    storing_->give([this, answer, index] { store(*answer, index); });
    return;
  }
  if (isSuccess(head)) {
    result.status = Status::failure(fromUrl(usable.error(), request));
  } else if (isRedirect(head) && head.location.size() > kMaxUrlBytes) {
    result.status =
        Status::failure("a redirect to a URL of " + std::to_string(head.location.size()) +
                        " bytes, longer than 8 KiB, from " + request.url());
  } else if (isRedirect(head)) {
    redirect = resolveLocation(request.url(), head.location);
  } else if (const ProxyServer* proxy = client_.proxyTo(origin_); head.status == 407 && proxy) {
    result.status = Status::failure("proxy " + proxy->name + " refused: " + describeStatus(head));
  } else {
    result.status = Status::failure(fromUrl(describeStatus(head), request));
    result.transient = isTransientStatus(head.status);
    result.retryAfter = retryAfterDelay(head.retryAfter, std::time(nullptr));
  }
  if (redirect.empty())
    tally_.fileDone(request.kind);
  else
    redirects_.emplace_back(index, std::move(redirect));
}

void OriginBatch::store(IncomingResponse& answer, std::size_t index) {
  const FetchRequest& request = *requests_[index];
  FetchResult& result = results_[index];
  if (request.asText) answer.file.endText();
  // A checked or digested answer's body, read back (the bytes the file holds, not those that
  // arrived); its buffer serves the next answer this thread stores.
  thread_local std::string body;
  body.clear();
  const FetchHooks* hooks = request.hooks.get();
  const bool checked = hooks && hooks->check;
  if (checked || request.digest) answer.file.readBack(body);
  const Status problem = checked ? hooks->check(request.index, body) : Status::success();
  if (problem.ok()) {
    if (request.digest) {
      auto digest = std::make_shared<StoredDigest>();
      answer.file.commit(&digest->stamp);
      digest->sha256 = sha256Hex(body);
      result.digest = std::move(digest);
    } else {
      answer.file.commit(nullptr);
    }
    result.status = Status::success();
    if (hooks && hooks->stored) hooks->stored(request.index, body);
  } else {
    result.status = Status::failure(problem.error() + " in the answer from " + request.url());
  }
  tally_.fileDone(request.kind);
}
