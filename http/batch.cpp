#include "http/batch.h"

#include <algorithm>
#include <boost/asio/socket_base.hpp>
#include <memory>
#include <stdexcept>

#include "http/atomic_file.h"
#include "http/connection.h"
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
  std::string url;
  std::string file;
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
};

// Totals over a whole fetchFiles call, for its progress callback.
struct Progress {
  const FetchOptions& options;
  std::size_t done = 0;
  std::uint64_t bytes = 0;
  void report() const {
    if (options.progress) options.progress(done, bytes);
  }
};

// How a connection ended.
struct ConnectionEnd {
  bool announced = false;  // by a "Connection: close" answer or a close-delimited one
  bool anyByte = false;
  bool timedOut = false;
  std::size_t settled = 0;  // answers taken on it
  std::string reason;       // for an unannounced end: what happened to the connection
  std::string fileReason;   // and to the answer of the first unsettled file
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
  ConnectionEnd runConnection(Connection& connection);
  void send(Connection& connection, std::size_t& sent, std::size_t& inFlight, bool& failed);
  void settle(Answer& answer);
  void giveUp(std::size_t count, const std::string& reason);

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
  while (next_ < targets_.size()) {
    Connection connection;
    try {
      connection = openConnection(io_, host_, progress_.options.timeout, tls_);
      connection.socket->set_option(boost::asio::socket_base::keep_alive(true));
    } catch (const std::exception& error) {
      giveUp(targets_.size() - next_, error.what());
      break;
    }
    ConnectionEnd end = runConnection(connection);
    closeConnection(connection);
    if (next_ == targets_.size() || end.announced) {
      lone_ = false;
    } else if (!end.anyByte && end.timedOut) {
      giveUp(targets_.size() - next_, end.reason);  // a silent server answers none of them
    } else if (lone_ && end.settled == 0) {
      giveUp(1, end.fileReason);
    } else {
      lone_ = true;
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

ConnectionEnd HostBatch::runConnection(Connection& connection) {
  ConnectionEnd end;
  std::size_t sent = next_, inFlight = 0;
  bool writeFailed = false;
  auto answer = std::make_unique<Answer>(targets_[next_].file);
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
        return end;
      }
      end.reason = describeEnd(connection, error);
      end.fileReason = describeCutShort(connection, error, targets_[next_].url);
      end.timedOut = error == boost::asio::error::timed_out;
      return end;
    }
    end.anyByte = true;
    std::size_t offset = 0;
    while (offset < size) {
      Answer& current = *answer;
      offset += feedResponse(current.parser, buffer.data() + offset, size - offset,
                             [&](const char* data, std::size_t n) {
                               if (!isSuccess(current.parser.head)) return;
                               current.file.append(data, n);
                               progress_.bytes += n;
                               progress_.report();
                             });
      ResponsePhase phase = current.parser.phase;
      if (phase == ResponsePhase::failed) {
        // The framing is lost from here on. The fault may lie with an earlier answer that ran
        // past its length, so this file is asked for again, alone, before it is given up.
        end.reason = end.fileReason = "bad answer from " + host_ + " for " + targets_[next_].url +
                                      ": " + current.parser.error;
        return end;
      }
      if (phase != ResponsePhase::complete) continue;
      bool closing = current.parser.head.closeAfter;
      inFlight -= targets_[next_].request.size();
      settle(current);
      ++end.settled;
      if (closing || next_ == targets_.size()) {
        end.announced = true;
        return end;
      }
      answer = std::make_unique<Answer>(targets_[next_].file);
    }
    if (!writeFailed && inFlight + kRefillBytes <= kWindowBytes)
      send(connection, sent, inFlight, writeFailed);
  }
}

void HostBatch::settle(Answer& answer) {
  const ResponseParser& parser = answer.parser;
  const std::string& url = targets_[next_].url;
  Outcome& outcome = outcomes_[next_++];
  if (isSuccess(parser.head)) {
    answer.file.commit();
    outcome.ok = true;
  } else if (isRedirect(parser.head)) {
    outcome.redirect = resolveLocation(url, parser.head.location);
  } else {
    outcome.error = describeStatus(parser.head) + " from " + url;
  }
  if (outcome.redirect.empty()) {
    ++progress_.done;
    progress_.report();
  }
}

// The GET text for a URL, or the reason it cannot be asked for.
bool prepareTarget(const FetchRequest& request, Origin& origin, Target& target,
                   std::string& error) {
  const std::string& url = request.url;
  origin.tls = isHttpsUrl(url);
  origin.host = hostOfUrl(url);
  if ((!origin.tls && url.rfind("http://", 0) != 0) || origin.host.empty()) {
    error = "not an http:// or https:// URL: \"" + url + "\"";
    return false;
  }
  if (!isValidHostText(origin.host)) {
    error = "not a valid host in " + url;
    return false;
  }
  const std::size_t prefix = (origin.tls ? 8 : 7) + origin.host.size();
  std::string path = percentEncodePath(url.substr(prefix));
  if (path.empty() || path[0] != '/') path = "/" + path;
  target = Target{url, request.file, buildGetRequest(path, origin.host)};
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
      redirected.push_back({outcomes[k].redirect, requests[i].file});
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
