#include "http/client.h"

#include <sys/resource.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <cstdint>
#include <system_error>

#include "http/origin_batch.h"

namespace {

// A connection's own I/O service: connections to one origin may run on two threads at once.
std::shared_ptr<boost::asio::io_context> newService(const Origin& origin) {
  try {
    return std::make_shared<boost::asio::io_context>();
  } catch (const boost::system::system_error& error) {
    throw ConnectError("cannot connect to " + origin.authority + ": " + error.code().message(),
                       false, isDescriptorExhaustion(error.code()));
  }
}

}  // namespace

std::size_t HttpClient::originsAtOnce() {
  // Each origin served takes about five descriptors (its service, its socket, the file being
  // received), each warm connection kept about four, the storing queue one per answer in it: at a
  // low limit fewer go at once, so that none waits on descriptors the others hold.
  static const std::size_t count = [] {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
      return kMaxOriginsAtOnce;
    const rlim_t spare = limit.rlim_cur > 48 ? limit.rlim_cur - 48 : 0;
    return std::clamp<std::size_t>(static_cast<std::size_t>(spare / 10), 1, kMaxOriginsAtOnce);
  }();
  return count;
}

Connection HttpClient::connect(const Origin& origin) {
  if (std::optional<Connection> idle = takeIdle(origin)) return std::move(*idle);
  return open(origin, newService(origin), nullptr);
}

Connection HttpClient::open(const Origin& origin, std::shared_ptr<boost::asio::io_context> io,
                            const std::atomic<bool>* abandon) {
  try {
    Connection connection = openConnection(io, origin, timeout_, proxyTo(origin), abandon);
    connection.paceReads(rateLimit_);
    return connection;
  } catch (const boost::system::system_error& error) {
    // The service makes its own descriptors (its reactor's, its resolver's) on first use: running
    // out of them there is the same wait for others to close as at the connect.
    if (!isDescriptorExhaustion(error.code())) throw;
    throw ConnectError("cannot connect to " + origin.authority + ": " + error.code().message(),
                       false, true);
  }
}

RequestForm HttpClient::originFormFor(const std::string& target) const {
  return {target, userAgent_.empty() ? "" : "User-Agent: " + userAgent_ + "\r\n"};
}

RequestForm HttpClient::formFor(const Origin& origin, const std::string& target) const {
  const ProxyServer* proxy = origin.tls ? nullptr : proxyTo(origin);
  if (!proxy) return originFormFor(target);
  const std::string agent = originFormFor(target).extraHeaders;
  return {origin.text() + target,
          (proxy->authorization.empty() ? ""
                                        : "Proxy-Authorization: " + proxy->authorization + "\r\n") +
              agent};
}

HttpClient::~HttpClient() { endOpenings(); }

void HttpClient::runOn(ThreadPool& connections, ThreadPool& storing) {
  std::lock_guard<std::mutex> lock(threadsMutex_);
  connections_ = &connections;
  storing_ = &storing;
}

ThreadPool& HttpClient::connectionThreads() {
  std::lock_guard<std::mutex> lock(threadsMutex_);
  if (!connections_)
    connections_ = (ownConnections_ = std::make_unique<ThreadPool>(originsAtOnce())).get();
  return *connections_;
}

ThreadPool& HttpClient::storingThreads() {
  std::lock_guard<std::mutex> lock(threadsMutex_);
  if (!storing_) storing_ = (ownStoring_ = std::make_unique<ThreadPool>(kMaxStoringThreads)).get();
  return *storing_;
}

void HttpClient::endOpenings() {
  closing_ = true;
  std::unique_ptr<Workers> openings;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Wakes each opening waiting on its origin's service, to see that it is to give up; those not
    // begun never begin.
    for (auto it = opening_.begin(); it != opening_.end();) {
      if ((*it)->begun) {
        boost::asio::post(*(*it)->io, [] {});
        ++it;
      } else {
        (*it)->calledOff = true;
        it = opening_.erase(it);
      }
    }
    openings = std::move(openings_);
  }
  if (openings) openings->finish();
}

void HttpClient::openAhead(const Origin& origin) {
  ThreadPool& threads = connectionThreads();
  std::lock_guard<std::mutex> lock(mutex_);
  if (closing_ || threads.threads() == 0) return;
  const std::string key = origin.text();
  for (const std::shared_ptr<Opening>& opening : opening_)
    if (opening->origin == key) return;
  for (const Idle& idle : idle_)
    if (idle.origin == origin) return;
  std::shared_ptr<Opening> opening;
  try {
    opening = std::make_shared<Opening>(Opening{key, newService(origin)});
  } catch (const ConnectError&) {
    return;  // no service to be had: the step that needs the origin connects itself
  }
  // As many as there are threads may be under way at once; giving never waits.
  if (!openings_) openings_ = std::make_unique<Workers>(threads, threads.threads(), SIZE_MAX);
  opening_.push_back(opening);
  openings_->give([this, opening, origin] { runOpening(opening, origin); });
}

void HttpClient::runOpening(const std::shared_ptr<Opening>& opening, const Origin& origin) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (opening->calledOff) return;
    opening->begun = true;
  }
  std::optional<Connection> connection;
  std::optional<ConnectError> failure;
  try {
    connection = open(origin, opening->io, &closing_);
    connection->keepAlive();
  } catch (const ConnectError& error) {
    failure = error;  // the step that needs the origin is told, in takeIdle or connect
  } catch (const std::exception&) {
    // The step that needs the origin connects itself and says what failed.
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (connection) idle_.push_back({origin, std::move(*connection)});
  if (failure) failedOpenings_.emplace_back(opening->origin, *failure);
  opening->over = true;
  opening_.erase(std::find(opening_.begin(), opening_.end(), opening));
  openingOver_.notify_all();
}

void HttpClient::joinOpening(const Origin& origin, bool forget) {
  const std::string key = origin.text();
  std::unique_lock<std::mutex> lock(mutex_);
  auto it = std::find_if(opening_.begin(), opening_.end(),
                         [&key](const std::shared_ptr<Opening>& o) { return o->origin == key; });
  if (it != opening_.end()) {
    std::shared_ptr<Opening> opening = *it;
    if (!opening->begun) {
      // Behind other work on the connection threads: sooner made here than waited for.
      opening->calledOff = true;
      opening_.erase(it);
    }
    // The opening's thread drives the connection's service until it ends: only then may this one.
    openingOver_.wait(lock, [&opening] { return opening->over || opening->calledOff; });
  }
  for (auto failed = failedOpenings_.begin(); failed != failedOpenings_.end(); ++failed) {
    if (failed->first != key) continue;
    ConnectError error = failed->second;
    failedOpenings_.erase(failed);
    if (!forget) throw error;
    return;
  }
}

std::optional<Connection> HttpClient::takeIdle(const Origin& origin) {
  joinOpening(origin, false);
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = idle_.begin(); it != idle_.end(); ++it) {
    if (it->origin != origin) continue;
    Connection connection = std::move(it->connection);
    idle_.erase(it);
    return connection;
  }
  return std::nullopt;
}

void HttpClient::keepIdle(const Origin& origin, Connection connection) {
  joinOpening(origin, true);  // an opening ahead ends first, and counts among the warm ones
  std::optional<Connection> older, oldest;
  std::lock_guard<std::mutex> lock(mutex_);
  // Beyond kIdlePerOrigin to the origin, or as many in all as go at once, the warm connection kept
  // longest goes (after the lock).
  auto sameOrigin = std::find_if(idle_.begin(), idle_.end(),
                                 [&](const Idle& idle) { return idle.origin == origin; });
  const auto toOrigin = static_cast<std::size_t>(std::count_if(
      idle_.begin(), idle_.end(), [&](const Idle& idle) { return idle.origin == origin; }));
  if (toOrigin >= kIdlePerOrigin) {
    older = std::move(sameOrigin->connection);
    idle_.erase(sameOrigin);
  } else if (idle_.size() >= originsAtOnce()) {
    oldest = std::move(idle_.front().connection);
    idle_.erase(idle_.begin());
  }
  idle_.push_back({origin, std::move(connection)});
}
