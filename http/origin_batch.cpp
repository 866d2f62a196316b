#include "http/origin_batch.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "base/atomic_file.h"
#include "base/sha256.h"
#include "base/url_limit.h"
#include "http/content_coding.h"
#include "http/reconnect.h"
#include "http/request.h"
#include "http/response_reader.h"
#include "http/retry.h"
#include "http/url.h"

namespace {

// Out of descriptors, a connection waits for others to close, pausing this long between tries;
// only this long a wait with none coming back is a failure (as for the files written).
constexpr std::chrono::milliseconds kDescriptorWait{20};
constexpr std::chrono::milliseconds kLongestDescriptorWait{60000};

// "<what> from <the request's URL><after>": thousands of files may fail alike, and share it.
FetchFailure fromUrl(const std::string& what, std::string after = "") {
  return FetchFailure::aroundUrl(what + " from ", std::move(after));
}

std::string sizeText(std::uint64_t bytes) {
  if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

// The answer being received for one request.
struct OriginBatch::IncomingResponse {
  explicit IncomingResponse(const FetchRequest& request)
      : file(request.group->folder, request.name()) {}
  ResponseParser parser;
  AtomicFile file;
  std::string failedBody;  // of an answer that is not a success, when a hook is to see it
  bool announced = false;  // its length, when it gave one, went to the tally
};

// What a connection has been sent.
struct OriginBatch::Sent {
  std::size_t first = 0;    // the first request it was sent
  std::size_t next = 0;     // the next request to send
  std::size_t carried = 0;  // answers it carried before (a warm connection)
  bool alone = false;       // it carries a request that asked for a connection of its own
};

OriginBatch::OriginBatch(HttpClient& client, Origin origin, FetchTally& tally)
    : client_(client), origin_(std::move(origin)), tally_(tally) {}

void OriginBatch::add(const FetchRequest& request) { requests_.push_back(&request); }

void OriginBatch::run(Workers& storing) {
  storing_ = &storing;
  results_.resize(requests_.size());
  int timeoutsInARow = 0;
  std::chrono::milliseconds waitedForDescriptors{0};
  while (next_ < requests_.size()) {
    std::optional<Connection> connection;
    bool reused = false;
    // The first window, offered to go behind another step's requests while the origin's
    // connections are all in use; sent on a connection of its own, it is made again.
    HttpClient::Ride ride;
    Sent rideSent;
    try {
      connection = client_.takeIdle(origin_);
      reused = connection.has_value();
      if (!connection) {
        rideSent.first = rideSent.next = next_;
        if (!window_.lone && !requests_[next_]->alone())
          ride.make = [this, &rideSent] {
            tapped_.clear();
            return windowText(rideSent,
                              requestsToSend(window_, windowState(rideSent, false)).count);
          };
        connection.emplace(client_.connect(origin_, &ride));
        reused = ride.carried;
        connection->keepAlive();
      }
    } catch (const ConnectError& error) {
      // Out of descriptors: other origins and the storing of answers give theirs back soon.
      if (error.exhausted && waitedForDescriptors < kLongestDescriptorWait) {
        std::this_thread::sleep_for(kDescriptorWait);
        waitedForDescriptors += kDescriptorWait;
        continue;
      }
      giveUp(requests_.size() - next_, error.what(),
             error.refused ? FailedBy::refused : FailedBy::other);
      break;
    }
    ConnectionEnd ending = runConnection(*connection, ride.carried ? &ride : nullptr, rideSent);
    ending.reused = reused;
    if (ending.reusable) client_.keepIdle(origin_, std::move(*connection));
    connection.reset();
    if (riding_) {
      // The connection that carried another step's requests behind these went.
      client_.endRide(riding_, std::nullopt, "");
      riding_ = nullptr;
    }
    if (next_ == requests_.size()) break;
    const bool warmOneGone = reused && !ending.anyByte;
    timeoutsInARow = ending.timedOut && !warmOneGone ? timeoutsInARow + 1 : 0;
    // Cuts are counted per file, a few files at most: no count for every file of the batch.
    const int cutsOfFirst = ending.cut ? ++cuts_[next_] : 0;
    const NextConnection next =
        nextConnection(ending, timeoutsInARow, cutsOfFirst, client_.retries());
    window_ = nextPolicy(window_, next, ending);
    const FailedBy by = ending.reset ? FailedBy::reset : FailedBy::other;
    if (next == NextConnection::giveUpFirst)
      giveUp(1, ending.fileReason, ending.cut ? FailedBy::cut : by);
    else if (next == NextConnection::giveUpAll)
      giveUp(requests_.size() - next_, ending.reason, by, &ending.fileReason);
  }
}

void OriginBatch::giveUp(std::size_t count, const std::string& reason, FailedBy by,
                         const std::string* callReason) {
  for (std::size_t i = 0; i < count; ++i) {
    const bool call = callReason && requests_[next_]->group->call;
    FetchFailure failure = FetchFailure::saying(call ? *callReason : reason);
    failure.by = by;
    fail(next_++, std::move(failure));
  }
  for (std::size_t i = next_ - count; i < next_; ++i) tally_.fileDone(requests_[i]->group->kind);
}

void OriginBatch::fail(std::size_t index, FetchFailure failure) {
  if (!lastFailure_ || !(*lastFailure_ == failure))
    lastFailure_ = std::make_shared<const FetchFailure>(std::move(failure));
  results_[index].failure = lastFailure_;
}

WindowState OriginBatch::windowState(const Sent& sent, bool afterAnswer) const {
  WindowState state;
  state.inFlight = sent.next - next_;
  state.unsent = requests_.size() - sent.next;
  state.sentOnIt = sent.next - sent.first;
  state.carriedBefore = sent.carried;
  state.afterAnswer = afterAnswer;
  state.nextAlone = sent.next < requests_.size() && requests_[sent.next]->alone();
  state.sentAlone = sent.alone;
  return state;
}

std::string OriginBatch::windowText(Sent& sent, std::size_t count) {
  std::string text;
  const bool tapping = static_cast<bool>(client_.exchangeTap());
  for (std::size_t k = 0; k < count && !requests_[sent.next]->alone(); ++k) {
    const std::size_t start = text.size();
    text += requestHead(sent.next);
    if (const RequestCall* call = requests_[sent.next]->group->call.get()) text += call->body;
    if (tapping) noteSent(sent.next, text.substr(start));
    ++sent.next;
  }
  return text;
}

void OriginBatch::send(Connection& connection, Sent& sent, bool afterAnswer) {
  const SendOrder order = requestsToSend(window_, windowState(sent, afterAnswer));
  if (order.alone) {
    sent.alone = true;
    return sendAlone(connection, sent.next++);
  }
  std::string text = windowText(sent, order.count);
  if (!text.empty() && !connection.writeError()) connection.send(std::move(text));
  // Once the last request is out, the connection may carry another step's behind it.
  if (riding_ || sent.alone || sent.next < requests_.size() || connection.writeError()) return;
  riding_ = client_.takeRide(origin_);
  if (riding_) connection.send(riding_->requests);
}

void OriginBatch::sendAlone(Connection& connection, std::size_t index) {
  // Head and body in two writes, the head first; what fails shows in the answer's read.
  const std::string head = requestHead(index);
  const std::string& body = requests_[index]->group->call->body;
  static_cast<void>(connection.write(head));
  static_cast<void>(connection.write(body));
  if (client_.exchangeTap()) noteSent(index, head + body);
  if (!client_.proxyTo(origin_)) connection.shutdownSending();
}

std::string OriginBatch::requestHead(std::size_t index, bool asOrigin) const {
  HttpUrl parsed;
  static_cast<void>(parseHttpUrl(url(index), parsed));  // it parsed when it was queued
  const std::string target = percentEncodePath(parsed.target);
  const RequestForm form =
      asOrigin ? client_.originFormFor(target) : client_.formFor(origin_, target);
  const RequestCall* call = requests_[index]->group->call.get();
  if (!call) return buildGetRequest(form.target, origin_.authority, form.extraHeaders);
  return buildRequestHead(call->method, form.target, call->host, form.extraHeaders, call->headers,
                          call->body.size());
}

void OriginBatch::noteSent(std::size_t index, std::string sent) {
  // Through an http proxy the request went in absolute form with the proxy's authorization: the
  // record holds what the origin was asked.
  if (viaHttpProxy()) {
    sent = requestHead(index, true);
    if (const RequestCall* call = requests_[index]->group->call.get()) sent += call->body;
  }
  tapped_.push_back({std::move(sent), std::chrono::system_clock::now()});
}

void OriginBatch::tellTap(std::string&& raw, const ResponseParser& parser, ResponseEnd how,
                          const ResponseReader& reader) {
  TappedRequest request = std::move(tapped_.front());
  tapped_.pop_front();
  // Nothing came back, or what came is the proxy's own answer, not the origin's.
  if (raw.empty() || (parser.head().status == 407 && viaHttpProxy())) return;
  TappedExchange exchange;
  exchange.request = std::move(request.bytes);
  exchange.response = std::move(raw);
  exchange.targetUri = url(next_);
  exchange.peerAddress = peer_;
  exchange.time = request.time;
  if (parser.bodyOverLimit())
    exchange.cut = AnswerCut::length;
  else if (how == ResponseEnd::failed)
    exchange.cut = AnswerCut::unspecified;
  else if (how == ResponseEnd::cutShort)
    exchange.cut = reader.endError() == boost::asio::error::timed_out ? AnswerCut::time
                                                                      : AnswerCut::disconnect;
  client_.exchangeTap()(std::move(exchange));
}

ConnectionEnd OriginBatch::runConnection(Connection& connection, const HttpClient::Ride* carried,
                                         const Sent& sentBefore) {
  ConnectionEnd ending;
  // Carried behind another step's requests, the first window is out, its answers next.
  Sent sent = sentBefore;
  if (!carried) sent.first = sent.next = next_;
  // A warm connection may have carried answers of an earlier step already.
  sent.carried = connection.answersCarried();
  ResponseReader reader(connection, carried ? carried->unread : std::string());
  const bool tapping = static_cast<bool>(client_.exchangeTap());
  if (!carried) tapped_.clear();
  if (tapping) peer_ = connection.peerAddress();
  // The wait for answers counts from now: a warm connection may have sat idle for longer than
  // the time-out (a Retry-After, a slow step before this one), which is no silence of the server.
  connection.restartProgressWindow();
  if (!carried) send(connection, sent, false);
  ending.startedLone = window_.lone || sent.alone;
  for (;;) {
    if (sent.next == next_) {
      // Nothing in flight and no more allowed: the server takes no more on this connection.
      ending.announced = true;
      return ending;
    }
    auto incoming = std::make_shared<IncomingResponse>(*requests_[next_]);
    IncomingResponse& answer = *incoming;
    const std::uint64_t maxBytes = requests_[next_]->group->maxBytes;
    answer.parser.setBodyLimit(maxBytes);
    const FetchHooks* hooks = requests_[next_]->group->hooks.get();
    const std::size_t failedBodyBytes = hooks && hooks->failed ? hooks->failedBodyBytes : 0;
    std::string raw;
    ResponseEnd how = reader.read(
        answer.parser,
        [&](const char* data, std::size_t n) {
          ending.anyByte = true;
          if (!isSuccess(answer.parser.head())) {
            const std::size_t room = failedBodyBytes - answer.failedBody.size();
            answer.failedBody.append(data, std::min(n, room));
            return;
          }
          if (!answer.announced) {
            // A coded body's announced length is not what arrives decoded: it tells nothing of
            // the bytes the rate counts.
            answer.announced = true;
            const ResponseHead& head = answer.parser.head();
            if (head.contentLength >= 0 && !needsDecoding(head.contentEncoding))
              tally_.announced(static_cast<std::uint64_t>(head.contentLength));
          }
          answer.file.append(data, n);
          tally_.bodyBytes(n);
        },
        tapping ? &raw : nullptr);
    if (tapping) tellTap(std::move(raw), answer.parser, how, reader);
    ending.anyByte = ending.anyByte || answer.parser.bytesSeen() > 0;
    if (answer.parser.bodyOverLimit()) {
      // The rest of this body is not worth reading: the connection goes, the others stay.
      giveUp(1, "the answer from " + url(next_) + " is larger than " + sizeText(maxBytes),
             FailedBy::other);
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
      ending.actedOn = requests_[next_]->group->call && answer.parser.bytesSeen() > 0;
      return ending;
    }
    bool closing = how == ResponseEnd::closed || answer.parser.head().closeAfter;
    ending.closedByServer = closing;
    connection.answerTaken();
    ending.carried = connection.answersCarried();
    settle(std::move(incoming));
    connection.restartProgressWindow();
    ++ending.settled;
    window_.lone = false;  // the lone request went through: the window opens again
    if (closing || next_ == requests_.size()) {
      ending.announced = true;
      if (riding_ && !closing && !connection.writeError()) {
        // The requests sent behind these are answered next: the connection goes to their step.
        std::string unread = reader.takeUnread();
        client_.endRide(riding_, std::move(connection), std::move(unread));
        riding_ = nullptr;
        return ending;
      }
      // A connection a request had to itself goes with it.
      ending.reusable = !closing && !sent.alone && !riding_ && !reader.hasUnreadBytes() &&
                        !connection.writeError();
      return ending;
    }
    if (sent.next == next_ && reader.hasUnreadBytes()) {
      // Every request sent has its answer: these bytes answer nothing that was asked.
      ending.reason = ending.fileReason =
          origin_.authority + " sent bytes that answer no request, before the answer to " +
          url(next_);
      return ending;
    }
    send(connection, sent, true);
  }
}

void OriginBatch::settle(std::shared_ptr<IncomingResponse> answer) {
  const ResponseHead& head = answer->parser.head();
  const std::size_t index = next_++;
  const FetchRequest& request = *requests_[index];
  const FetchGroup& group = *request.group;
  std::string redirect;
  const Status usable = isSuccess(head) ? unusableSuccess(answer->parser) : Status::success();
  if (isSuccess(head) && usable.ok()) {
    // Storing costs the file system about as much as receiving costs the network: it goes on
    // beside the receipt of the next answers.
    storing_->give([this, answer, index] { store(*answer, index); });
    return;
  }
  if (isSuccess(head)) {
    fail(index, fromUrl(usable.error()));
  } else if (isRedirect(head) && !group.call && head.location.size() > kMaxUrlBytes) {
    fail(index, fromUrl("a redirect to a URL of " + std::to_string(head.location.size()) +
                        " bytes, longer than 8 KiB,"));
  } else if (isRedirect(head) && !group.call) {
    // A call is not followed elsewhere: a redirect may mean another method there.
    redirect = resolveLocation(request.url(), head.location);
  } else if (const ProxyServer* proxy = client_.proxyTo(origin_); head.status == 407 && proxy) {
    fail(index, FetchFailure::saying("proxy " + proxy->name + " refused: " + describeStatus(head)));
  } else {
    const FetchHooks* hooks = group.hooks.get();
    const std::string said =
        hooks && hooks->failed ? hooks->failed(request.index, answer->failedBody) : "";
    FetchFailure failure = fromUrl(describeStatus(head), said.empty() ? "" : ": " + said);
    failure.by = FailedBy::answer;
    failure.httpStatus = static_cast<std::uint16_t>(head.status);
    failure.retryAfter = retryAfterDelay(head.retryAfter, std::time(nullptr));
    fail(index, std::move(failure));
  }
  if (redirect.empty())
    tally_.fileDone(group.kind);
  else
    redirects_.emplace_back(index, std::move(redirect));
}

void OriginBatch::store(IncomingResponse& answer, std::size_t index) {
  const FetchRequest& request = *requests_[index];
  const FetchGroup& group = *request.group;
  FetchOutcome& result = results_[index];
  if (group.asText) answer.file.endText();
  // A checked or digested answer's body, read back (the bytes the file holds, not those that
  // arrived); its buffer serves the next answer this thread stores.
  thread_local std::string body;
  body.clear();
  const FetchHooks* hooks = group.hooks.get();
  const bool checked = hooks && hooks->check;
  if (checked || group.digest) answer.file.readBack(body);
  const Status problem = checked ? hooks->check(request.index, body) : Status::success();
  if (problem.ok()) {
    if (group.digest) {
      auto digest = std::make_shared<StoredDigest>();
      answer.file.commit(&digest->stamp);
      digest->sha256 = sha256Hex(body);
      result.digest = std::move(digest);
    } else {
      answer.file.commit(nullptr);
    }
    result.failure = nullptr;
    if (hooks && hooks->stored) hooks->stored(request.index, body, result.digest);
  } else {
    // On a storing thread: a failure of its own, shared with none.
    result.failure = std::make_shared<const FetchFailure>(
        FetchFailure::aroundUrl(problem.error() + " in the answer from "));
  }
  tally_.fileDone(group.kind);
}
