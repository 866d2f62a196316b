#include "http/batch.h"

#include <algorithm>
#include <boost/asio/socket_base.hpp>
#include <memory>
#include <stdexcept>

#include "collection/atomic_file.h"
#include "http/connection.h"
#include "http/reconnect.h"
#include "http/request.h"
#include "http/response.h"
#include "http/url.h"

namespace {

// Unanswered request text kept in flight on one connection. Well inside the socket buffers, so a
// blocking write never waits on a server that is itself waiting for its answers to be read; and
// some hundreds of requests, enough to keep a link with a long round trip busy.
constexpr std::size_t kWindowBytes = 64 * 1024;
// Requests are added once this much of the window is free: fewer, larger writes.
constexpr std::size_t kRefillBytes = 16 * 1024;
constexpr int kMaxRedirects = 5;

// Where requests go: one connection (at a time) per origin.
struct Origin {
  bool tls = false;
  std::string host;  // port included, as in the URL
};

struct Target {
  const FetchRequest* source;
  std::string request;  // the GET text
};

struct Outcome {
  bool ok = false;
  std::string error;
  std::string redirect;  // absolute URL to follow, when set
};

// The answer being received for one target.
struct Answer {
  explicit Answer(const std::string& file) : file(file) {}
  ResponseParser parser;
  AtomicFile file;
  bool tooLarge = false;
};

std::string sizeText(std::uint64_t bytes) {
  if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// Totals over a whole fetchFiles call, for its progress callback.
struct Progress {
  const FetchOptions& options;
  std::size_t done = 0;
  std::uint64_t bytes = 0;
  void report() const {
    if (options.progress) options.progress(done, bytes);
  }
};

// How a connection ended, and for an unannounced end what happened to the connection and to the
// answer of the first unsettled file.
struct Ending {
  ConnectionEnd end;
  std::string reason;
  std::string fileReason;
};

class HostBatch {
 public:
  HostBatch(boost::asio::io_context& io, Origin origin, std::vector<Target> targets,
            Progress& progress)
      : io_(io),
        tls_(origin.tls),
        host_(std::move(origin.host)),
        targets_(std::move(targets)),
        progress_(progress),
        outcomes_(targets_.size()) {}

  std::vector<Outcome> run();

 private:
  Ending runConnection(Connection& connection);
  void send(Connection& connection, std::size_t& sent, std::size_t& inFlight, bool& failed);
  void settle(Answer& answer);
  void giveUp(std::size_t count, const std::string& reason);
  const std::string& url(std::size_t index) const { return targets_[index].source->url; }
  std::unique_ptr<Answer> nextAnswer() const {
    return std::make_unique<Answer>(targets_[next_].source->file);
  }

  boost::asio::io_context& io_;
  bool tls_;
  std::string host_;
  std::vector<Target> targets_;
  Progress& progress_;
  std::vector<Outcome> outcomes_;
  std::size_t next_ = 0;  // first target without an outcome
  bool lone_ = false;     // send only the first unanswered request
};

std::vector<Outcome> HostBatch::run() {
  int timeoutsInARow = 0;
  while (next_ < targets_.size()) {
    Connection connection;
    try {
      connection = openConnection(io_, host_, progress_.options.timeout, tls_);
      connection.socket->set_option(boost::asio::socket_base::keep_alive(true));
    } catch (const std::exception& error) {
      giveUp(targets_.size() - next_, error.what());
      break;
    }
    Ending ending = runConnection(connection);
    closeConnection(connection);
    if (next_ == targets_.size()) break;
    timeoutsInARow = ending.end.timedOut ? timeoutsInARow + 1 : 0;
    switch (nextConnection(ending.end, timeoutsInARow)) {
      case NextConnection::fullWindow:
        lone_ = false;
        break;
      case NextConnection::loneFirst:
        lone_ = true;
        break;
      case NextConnection::giveUpFirst:
        giveUp(1, ending.fileReason);
        break;
      case NextConnection::giveUpAll:
        giveUp(targets_.size() - next_, ending.reason);
        break;
    }
  }
  return std::move(outcomes_);
}

void HostBatch::giveUp(std::size_t count, const std::string& reason) {
  for (std::size_t i = 0; i < count; ++i) outcomes_[next_++].error = reason;
  progress_.done += count;
  progress_.report();
}

void HostBatch::send(Connection& connection, std::size_t& sent, std::size_t& inFlight,
                     bool& failed) {
  std::string text;
  while (sent < targets_.size() && !failed) {
    const std::string& request = targets_[sent].request;
    bool first = sent == next_;
    if (!first && (lone_ || inFlight + request.size() > kWindowBytes)) break;
    text += request;
    inFlight += request.size();
    ++sent;
  }
  if (!text.empty() && writeRequest(connection, text)) failed = true;
}

Ending HostBatch::runConnection(Connection& connection) {
  Ending ending;
  ConnectionEnd& end = ending.end;
  end.startedLone = lone_;
  std::size_t sent = next_, inFlight = 0;
  bool writeFailed = false;
  auto answer = nextAnswer();
  std::vector<char> buffer(256 * 1024);
  send(connection, sent, inFlight, writeFailed);
  for (;;) {
    boost::system::error_code error;
    std::size_t size = readSome(connection, buffer.data(), buffer.size(), error);
    if (size == 0) {
      // Only a clean end completes a body that runs to the end; a reset or a TLS stream cut
      // short without its closing message may have lost the rest.
      if (error == boost::asio::error::eof) endResponse(answer->parser);
      if (answer->parser.phase == ResponsePhase::complete) {
        settle(*answer);
        ++end.settled;
        end.announced = true;  // the answer was delimited by the close itself
        return ending;
      }
      ending.reason = describeEnd(connection, error);
      ending.fileReason = describeCutShort(connection, error, url(next_));
      end.timedOut = error == boost::asio::error::timed_out;
      return ending;
    }
    end.anyByte = true;
    std::size_t offset = 0;
    while (offset < size) {
      if (sent == next_) {
        // Every request sent has its answer: these bytes answer nothing that was asked.
        ending.reason = ending.fileReason =
            host_ + " sent bytes that answer no request, before the answer to " + url(next_);
        return ending;
      }
      Answer& current = *answer;
      const std::uint64_t maxBytes = targets_[next_].source->maxBytes;
      offset += feedResponse(current.parser, buffer.data() + offset, size - offset,
                             [&](const char* data, std::size_t n) {
                               if (!isSuccess(current.parser.head) || current.tooLarge) return;
                               if (maxBytes > 0 && current.file.size() + n > maxBytes) {
                                 current.tooLarge = true;
                                 return;
                               }
                               current.file.append(data, n);
                               progress_.bytes += n;
                               progress_.report();
                             });
      if (current.tooLarge) {
        // The rest of this body is not worth reading: the connection goes, the others stay.
        giveUp(1, "the answer from " + url(next_) + " is larger than " + sizeText(maxBytes));
        ++end.settled;
        end.announced = true;
        return ending;
      }
      ResponsePhase phase = current.parser.phase;
      if (phase == ResponsePhase::failed) {
        // The framing is lost from here on. The fault may lie with an earlier answer that ran
        // past its length, so this file is asked for again, alone, before it is given up.
        ending.reason = ending.fileReason =
            "bad answer from " + host_ + " for " + url(next_) + ": " + current.parser.error;
        return ending;
      }
      if (phase != ResponsePhase::complete) continue;
      bool closing = current.parser.head.closeAfter;
      inFlight -= targets_[next_].request.size();
      settle(current);
      restartProgressWindow(connection);
      ++end.settled;
      lone_ = false;  // the lone request went through: the window opens again
      if (closing || next_ == targets_.size()) {
        end.announced = true;
        return ending;
      }
      answer = nextAnswer();
    }
    if (!writeFailed && inFlight + kRefillBytes <= kWindowBytes)
      send(connection, sent, inFlight, writeFailed);
  }
}

void HostBatch::settle(Answer& answer) {
  const ResponseParser& parser = answer.parser;
  const FetchRequest& request = *targets_[next_].source;
  Outcome& outcome = outcomes_[next_++];
  if (isSuccess(parser.head)) {
    if (request.asText) answer.file.endText();
    std::string problem = request.check ? request.check(answer.file.temporaryPath()) : "";
    if (problem.empty()) {
      answer.file.commit();
      outcome.ok = true;
    } else {
      outcome.error = problem + " in the answer from " + request.url;
    }
  } else if (isRedirect(parser.head)) {
    outcome.redirect = resolveLocation(request.url, parser.head.location);
  } else {
    outcome.error = describeStatus(parser.head) + " from " + request.url;
  }
  if (outcome.redirect.empty()) {
    ++progress_.done;
    progress_.report();
  }
}

// The GET text for a URL, or the reason it cannot be asked for.
bool prepareTarget(const FetchRequest& request, Origin& origin, Target& target,
                   std::string& error) {
  HttpUrl url;
  error = parseHttpUrl(request.url, url);
  if (!error.empty()) return false;
  origin.tls = url.tls;
  origin.host = url.authority;
  target = Target{&request, buildGetRequest(percentEncodePath(url.target), url.authority)};
  return true;
}

std::vector<FetchResult> fetchWithRedirects(boost::asio::io_context& io,
                                            const std::vector<FetchRequest>& requests,
                                            Progress& progress, int hops) {
  std::vector<FetchResult> results(requests.size());
  struct Group {
    Origin origin;
    std::vector<Target> targets;
    std::vector<std::size_t> indices;  // of each target in `requests`
  };
  std::vector<Group> groups;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    Origin origin;
    Target target;
    if (!prepareTarget(requests[i], origin, target, results[i].error)) {
      ++progress.done;
      continue;
    }
    auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) {
      return g.origin.tls == origin.tls && g.origin.host == origin.host;
    });
    if (it == groups.end()) it = groups.insert(groups.end(), Group{origin, {}, {}});
    it->targets.push_back(std::move(target));
    it->indices.push_back(i);
  }

  std::vector<FetchRequest> redirected;
  std::vector<std::size_t> redirectedIndex;
  for (Group& group : groups) {
    std::vector<Outcome> outcomes =
        HostBatch(io, group.origin, std::move(group.targets), progress).run();
    for (std::size_t k = 0; k < outcomes.size(); ++k) {
      std::size_t i = group.indices[k];
      results[i].ok = outcomes[k].ok;
      results[i].error = outcomes[k].error;
      if (outcomes[k].redirect.empty()) continue;
      if (hops == kMaxRedirects) {
        ++progress.done;
        results[i].error =
            "more than " + std::to_string(kMaxRedirects) + " redirects for " + requests[i].url;
        continue;
      }
      FetchRequest again = requests[i];
      again.url = outcomes[k].redirect;
      redirected.push_back(std::move(again));
      redirectedIndex.push_back(i);
    }
  }
  if (redirected.empty()) return results;
  std::vector<FetchResult> followed = fetchWithRedirects(io, redirected, progress, hops + 1);
  for (std::size_t k = 0; k < followed.size(); ++k) results[redirectedIndex[k]] = followed[k];
  return results;
}

}  // namespace

std::vector<FetchResult> fetchFiles(boost::asio::io_context& io,
                                    const std::vector<FetchRequest>& requests,
                                    const FetchOptions& options) {
  Progress progress{options};
  return fetchWithRedirects(io, requests, progress, 0);
}
