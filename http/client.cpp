#include "http/client.h"

Connection HttpClient::connect(const std::string& authority, bool tls) {
  const ProxyServer* proxy = proxyFor(tls, authority);
  if (!proxy) return openConnection(io_, authority, timeout_, tls);
  if (tls) return openConnection(io_, authority, timeout_, true, proxy);
  return openConnection(io_, proxy->authority, timeout_, false);
}

RequestForm HttpClient::formFor(bool tls, const std::string& authority,
                                const std::string& target) const {
  const ProxyServer* proxy = tls ? nullptr : proxyFor(false, authority);
  if (!proxy) return {target, ""};
  return {
      "http://" + authority + target,
      proxy->authorization.empty() ? "" : "Proxy-Authorization: " + proxy->authorization + "\r\n"};
}

std::unique_ptr<Connection> HttpClient::takeIdle(bool tls, const std::string& authority) {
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
  takeIdle(tls, authority);  // one per origin: an older one goes
  idle_.push_back({tls, authority, std::move(connection)});
}
