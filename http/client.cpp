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

Connection HttpClient::connect(const Origin& origin, Ride* ride) {
  const std::string key = origin.text();
  std::shared_ptr<void> lease;
  for (;;) {
    if (!ride || !ride->taken) joinOpening(origin, false);
    std::unique_lock<std::mutex> lock(mutex_);
    if (ride && ride->taken) {
      // Its requests are on a carrier's wire: only that carrier's end tells what became of them.
      if (!ride->over) {
        connectionBack_.wait(lock);
        continue;
      }
      ride->taken = ride->over = false;
      if (ride->handed) {
        ride->carried = true;
        Connection handed = std::move(*ride->handed);
        ride->handed.reset();
        return handed;
      }
      // Lost with the carrier's connection: offered again, or sent on a connection of its own.
    }
    if (std::optional<Connection> idle = takeIdleLocked(origin)) {
      withdrawRide(key, ride);
      return std::move(*idle);
    }
    if (openTo(key) < kPerOrigin) {
      withdrawRide(key, ride);
      lease = leaseFor(key);
      break;
    }
    if (ride && ride->make) {
      // Made without the lock: up to a window of request texts.
      const std::function<std::string()> make = std::move(ride->make);
      ride->make = nullptr;
      lock.unlock();
      ride->requests = make();
      continue;
    }
    if (ride && !ride->requests.empty()) {
      std::vector<Ride*>& offered = rides_[key];
      if (std::find(offered.begin(), offered.end(), ride) == offered.end()) {
        offered.push_back(ride);
        ++ridesOffered_;
      }
    }
    // Those open are in use by steps that end without waiting on this one, or being opened
    // ahead, which the next round calls off when no thread has begun it.
    connectionBack_.wait(lock);
  }
  Connection connection = open(origin, newService(origin), nullptr);
  connection.holdLease(std::move(lease));
  return connection;
}

void HttpClient::withdrawRide(const std::string& origin, Ride* ride) {
  auto offered = rides_.find(origin);
  if (!ride || offered == rides_.end()) return;
  auto it = std::find(offered->second.begin(), offered->second.end(), ride);
  if (it == offered->second.end()) return;
  offered->second.erase(it);
  --ridesOffered_;
  if (offered->second.empty()) rides_.erase(offered);
}

HttpClient::Ride* HttpClient::takeRide(const Origin& origin) {
  if (ridesOffered_ == 0) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  auto offered = rides_.find(origin.text());
  if (offered == rides_.end()) return nullptr;
  Ride* ride = offered->second.front();
  withdrawRide(origin.text(), ride);
  ride->taken = true;
  return ride;
}

void HttpClient::endRide(Ride* ride, std::optional<Connection> connection, std::string unread) {
  std::lock_guard<std::mutex> lock(mutex_);
  ride->unread = std::move(unread);
  ride->handed = std::move(connection);
  ride->over = true;
  connectionBack_.notify_all();
}

std::size_t HttpClient::openTo(const std::string& origin) const {
  auto it = open_.find(origin);
  return it == open_.end() ? 0 : it->second;
}

std::shared_ptr<void> HttpClient::leaseFor(const std::string& origin) {
  ++open_[origin];
  return std::shared_ptr<void>(nullptr, [this, origin](void*) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (--open_[origin] == 0) open_.erase(origin);
    connectionBack_.notify_all();
  });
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

HttpClient::~HttpClient() {
  endOpenings();
  // They give their places back under the mutex: not while it is being destroyed.
  std::vector<Idle> idle;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    idle.swap(idle_);
  }
}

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
  std::vector<std::shared_ptr<void>> leases;  // of those called off, given back after the lock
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
        leases.push_back(std::move((*it)->lease));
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
  if (openTo(key) >= kPerOrigin) return;
  std::shared_ptr<Opening> opening;
  try {
    opening = std::make_shared<Opening>(
        Opening{key, newService(origin), false, false, false, leaseFor(key)});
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
  // A failed opening's place is given back after the lock.
  std::shared_ptr<void> lease = std::move(opening->lease);
  try {
    connection = open(origin, opening->io, &closing_);
    connection->keepAlive();
    connection->holdLease(std::move(lease));
  } catch (const ConnectError& error) {
    failure = error;  // the step that needs the origin is told, in takeIdle or connect
  } catch (const std::exception&) {
    // The step that needs the origin connects itself and says what failed.
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (connection) idle_.push_back({origin, std::move(*connection)});
  connectionBack_.notify_all();
  if (failure) failedOpenings_.emplace_back(opening->origin, *failure);
  opening->over = true;
  opening_.erase(std::find(opening_.begin(), opening_.end(), opening));
  openingOver_.notify_all();
}

void HttpClient::joinOpening(const Origin& origin, bool forget) {
  const std::string key = origin.text();
  std::shared_ptr<void> calledOff;  // the place of an opening called off, given back after the lock
  std::unique_lock<std::mutex> lock(mutex_);
  auto it = std::find_if(opening_.begin(), opening_.end(),
                         [&key](const std::shared_ptr<Opening>& o) { return o->origin == key; });
  if (it != opening_.end()) {
    std::shared_ptr<Opening> opening = *it;
    if (!opening->begun) {
      // Behind other work on the connection threads: sooner made here than waited for.
      opening->calledOff = true;
      calledOff = std::move(opening->lease);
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
  return takeIdleLocked(origin);
}

std::optional<Connection> HttpClient::takeIdleLocked(const Origin& origin) {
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
  std::optional<Connection> oldest;
  std::lock_guard<std::mutex> lock(mutex_);
  // With as many kept in all as go at once, the warm connection kept longest goes (after the
  // lock). No more than kPerOrigin are open to the origin, this one among them.
  if (idle_.size() >= originsAtOnce()) {
    oldest = std::move(idle_.front().connection);
    idle_.erase(idle_.begin());
  }
  idle_.push_back({origin, std::move(connection)});
  connectionBack_.notify_all();
}
