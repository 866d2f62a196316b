// What the connection's two files share: the state a connection owns and the helpers that run
// one operation at a time on its I/O service.
#pragma once

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>

#include "http/connection.h"
#include "http/rate_limit.h"

namespace connection_detail {

namespace ssl = boost::asio::ssl;
using boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;

}  // namespace connection_detail

struct Connection::State {
  State(std::shared_ptr<boost::asio::io_context> service, std::string authority,
        std::chrono::milliseconds timeout, const std::atomic<bool>* abandon = nullptr)
      : ioOwner(std::move(service)),
        io(*ioOwner),
        socket(io),
        authority(std::move(authority)),
        timeout(timeout),
        abandon(abandon) {}
  std::shared_ptr<boost::asio::io_context> ioOwner;  // first: it goes after the socket
  boost::asio::io_context& io;
  connection_detail::tcp::socket socket;
  // Set for TLS: the stream over `socket` that every read and write goes through.
  std::unique_ptr<boost::asio::ssl::context> tlsContext;
  std::unique_ptr<boost::asio::ssl::stream<connection_detail::tcp::socket&>> tls;
  std::string authority;
  std::chrono::milliseconds timeout;
  const std::atomic<bool>* abandon;  // while opening: set, the wait ends as at its time-out
  connection_detail::Clock::time_point windowStart;
  std::size_t windowBytes = 0;
  // Texts sent ahead, written one after another while answers are read.
  std::deque<std::string> outgoing;
  bool flushed = true;  // nothing of `outgoing` is being written
  boost::system::error_code writeError;
  std::size_t answers = 0;
  RateLimit* rateLimit = nullptr;  // reads are paced by it, when set
};

namespace connection_detail {

// Runs the I/O service until the started operation has set `done` or the time-out has passed (or
// `abandon` is set, which whoever sets it follows with a handler posted to wake the service); then
// `cancel` makes the operation complete (aborted) and false is returned. Other operations (writes
// sent ahead) go on meanwhile.
template <typename Cancel>
inline bool runWithin(boost::asio::io_context& io, std::chrono::milliseconds timeout,
                      const bool& done, Cancel cancel, const std::atomic<bool>* abandon = nullptr) {
  const auto deadline = Clock::now() + timeout;
  while (!done && Clock::now() < deadline && !(abandon && *abandon)) {
    io.restart();
    io.run_one_until(deadline);
  }
  if (done) return true;
  cancel();
  while (!done) {
    io.restart();
    io.run_one();
  }
  return false;
}

inline std::string seconds(std::chrono::milliseconds timeout) {
  double value = static_cast<double>(timeout.count()) / 1000.0;
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

inline void closeQuietly(tcp::socket& socket) {
  boost::system::error_code ignored;
  socket.close(ignored);
}

// Runs one read or write on the TLS stream when there is one, else on the socket.
template <typename Operation>
void onStream(Connection::State& state, Operation operation) {
  if (state.tls)
    operation(*state.tls);
  else
    operation(state.socket);
}

}  // namespace connection_detail
