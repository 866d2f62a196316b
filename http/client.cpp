#include "http/client.h"

#include <boost/asio/post.hpp>

namespace {

std::string originKey(bool tls, const std::string& authority) {
  return (tls ? "https://" : "http://") + authority;
}

}  // namespace

boost::asio::io_context& HttpClient::ioFor(bool tls, const std::string& authority) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::unique_ptr<boost::asio::io_context>& io = ios_[originKey(tls, authority)];
  if (!io) io = std::make_unique<boost::asio::io_context>();
  return *io;
}

Connection HttpClient::connect(const std::string& authority, bool tls) {
  return open(authority, tls, nullptr);
}

Connection HttpClient::open(const std::string& authority, bool tls,
                            const std::atomic<bool>* abandon) {
  boost::asio::io_context& io = ioFor(tls, authority);
  const ProxyServer* proxy = proxyFor(tls, authority);
  if (!proxy) return openConnection(io, authority, timeout_, tls, nullptr, abandon);
  if (tls) return openConnection(io, authority, timeout_, true, proxy, abandon);
  return openConnection(io, proxy->authority, timeout_, false, nullptr, abandon);
}

RequestForm HttpClient::formFor(bool tls, const std::string& authority,
                                const std::string& target) const {
  const ProxyServer* proxy = tls ? nullptr : proxyFor(false, authority);
  if (!proxy) return {target, ""};
  return {
      "http://" + authority + target,
      proxy->authorization.empty() ? "" : "Proxy-Authorization: " + proxy->authorization + "\r\n"};
}

HttpClient::~HttpClient() {
  closing_ = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Wakes each opening waiting on its origin's service, to see that it is to give up.
    for (const auto& opening : opening_) boost::asio::post(*ios_[opening.first], [] {});
  }
  for (auto& opening : opening_) opening.second.join();
}

void HttpClient::openAhead(bool tls, const std::string& authority) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string key = originKey(tls, authority);
  for (const auto& opening : opening_)
    if (opening.first == key) return;
  for (const Idle& idle : idle_)
    if (idle.tls == tls && idle.authority == authority) return;
  opening_.emplace_back(key, std::thread([this, tls, authority] {
                          try {
                            auto connection =
                                std::make_unique<Connection>(open(authority, tls, &closing_));
                            connection->keepAlive();
                            std::lock_guard<std::mutex> lock(mutex_);
                            idle_.push_back({tls, authority, std::move(connection)});
                          } catch (const ConnectError& error) {
                            // The step that needs the origin is told, in takeIdle.
                            std::lock_guard<std::mutex> lock(mutex_);
                            failedOpenings_.emplace_back(originKey(tls, authority), error);
                          } catch (const std::exception&) {
                            // The step that needs the origin connects itself and says what failed.
                          }
                        }));
}

std::unique_ptr<Connection> HttpClient::takeIdle(bool tls, const std::string& authority) {
  return joinAndTake(tls, authority, false);
}

std::unique_ptr<Connection> HttpClient::joinAndTake(bool tls, const std::string& authority,
                                                    bool forget) {
  const std::string key = originKey(tls, authority);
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
    if (it->tls != tls || it->authority != authority) continue;
    std::unique_ptr<Connection> connection = std::move(it->connection);
    idle_.erase(it);
    return connection;
  }
  return nullptr;
}

void HttpClient::keepIdle(bool tls, const std::string& authority,
                          std::unique_ptr<Connection> connection) {
  std::unique_ptr<Connection> older = joinAndTake(tls, authority, true);  // one per origin
  std::lock_guard<std::mutex> lock(mutex_);
  idle_.push_back({tls, authority, std::move(connection)});
}
