#include "http/client.h"

#include <sys/resource.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <system_error>

std::shared_ptr<boost::asio::io_context> HttpClient::ioFor(const Origin& origin) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An origin's service lives while a connection to it does: thousands of origins in one run
  // hold no more services, and so no more descriptors, than they hold connections.
  for (auto it = ios_.begin(); it != ios_.end();) it = it->second.expired() ? ios_.erase(it) : ++it;
  std::weak_ptr<boost::asio::io_context>& known = ios_[origin.text()];
  std::shared_ptr<boost::asio::io_context> io = known.lock();
  if (io) return io;
  try {
    io = std::make_shared<boost::asio::io_context>();
  } catch (const boost::system::system_error& error) {
    throw ConnectError("cannot connect to " + origin.authority + ": " + error.code().message(),
                       false, isDescriptorExhaustion(error.code()));
  }
  known = io;
  return io;
}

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
  return open(origin, nullptr);
}

Connection HttpClient::open(const Origin& origin, const std::atomic<bool>* abandon) {
  std::shared_ptr<boost::asio::io_context> io = ioFor(origin);
  const ProxyServer* proxy = proxyTo(origin);
  if (!proxy) return openConnection(io, origin, timeout_, nullptr, abandon);
  if (origin.tls) return openConnection(io, origin, timeout_, proxy, abandon);
  return openConnection(io, Origin{false, proxy->authority}, timeout_, nullptr, abandon);
}

RequestForm HttpClient::formFor(const Origin& origin, const std::string& target) const {
  const ProxyServer* proxy = origin.tls ? nullptr : proxyTo(origin);
  if (!proxy) return {target, ""};
  return {origin.text() + target, proxy->authorization.empty()
                                      ? ""
                                      : "Proxy-Authorization: " + proxy->authorization + "\r\n"};
}

HttpClient::~HttpClient() {
  closing_ = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Wakes each opening waiting on its origin's service, to see that it is to give up.
    for (const auto& opening : opening_)
      if (auto io = ios_[opening.first].lock()) boost::asio::post(*io, [] {});
  }
  for (auto& opening : opening_) opening.second.join();
}

void HttpClient::openAhead(const Origin& origin) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string key = origin.text();
  for (const auto& opening : opening_)
    if (opening.first == key) return;
  for (const Idle& idle : idle_)
    if (idle.origin == origin) return;
  std::thread thread;
  try {
    thread = std::thread([this, origin] {
      try {
        Connection connection = open(origin, &closing_);
        connection.keepAlive();
        std::lock_guard<std::mutex> lock(mutex_);
        idle_.push_back({origin, std::move(connection)});
      } catch (const ConnectError& error) {
        // The step that needs the origin is told, in takeIdle or connect.
        std::lock_guard<std::mutex> lock(mutex_);
        failedOpenings_.emplace_back(origin.text(), error);
      } catch (const std::exception&) {
        // The step that needs the origin connects itself and says what failed.
      }
    });
  } catch (const std::system_error&) {
    return;  // no thread to be had: the step that needs the origin connects itself
  }
  opening_.emplace_back(key, std::move(thread));
}

std::optional<Connection> HttpClient::takeIdle(const Origin& origin) {
  return joinAndTake(origin, false);
}

std::optional<Connection> HttpClient::joinAndTake(const Origin& origin, bool forget) {
  const std::string key = origin.text();
  std::thread opening;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = opening_.begin(); it != opening_.end(); ++it) {
      if (it->first != key) continue;
      opening = std::move(it->second);
      opening_.erase(it);
      break;
    }
  }
  // The opening's thread drives the origin's service until it ends: only then may this one.
  if (opening.joinable()) opening.join();
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = failedOpenings_.begin(); it != failedOpenings_.end(); ++it) {
    if (it->first != key) continue;
    ConnectError error = it->second;
    failedOpenings_.erase(it);
    if (!forget) throw error;
    break;
  }
  for (auto it = idle_.begin(); it != idle_.end(); ++it) {
    if (it->origin != origin) continue;
    Connection connection = std::move(it->connection);
    idle_.erase(it);
    return connection;
  }
  return std::nullopt;
}

void HttpClient::keepIdle(const Origin& origin, Connection connection) {
  std::optional<Connection> older = joinAndTake(origin, true);  // one per origin
  std::optional<Connection> oldest;
  std::lock_guard<std::mutex> lock(mutex_);
  // Beyond as many as go at once, the warm connection kept longest goes (after the lock).
  if (idle_.size() >= originsAtOnce()) {
    oldest = std::move(idle_.front().connection);
    idle_.erase(idle_.begin());
  }
  idle_.push_back({origin, std::move(connection)});
}
