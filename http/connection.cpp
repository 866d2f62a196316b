#include "http/connection.h"

#include <openssl/ssl.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <cstdio>
#include <deque>
#include <stdexcept>

#include "http/proxy.h"
#include "http/response.h"
#include "http/url.h"

namespace ssl = boost::asio::ssl;
using boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;

struct Connection::State {
  State(boost::asio::io_context& io, std::string authority, std::chrono::milliseconds timeout)
      : io(io), socket(io), authority(std::move(authority)), timeout(timeout) {}
  boost::asio::io_context& io;
  tcp::socket socket;
  // Set for TLS: the stream over `socket` that every read and write goes through.
  std::unique_ptr<ssl::context> tlsContext;
  std::unique_ptr<ssl::stream<tcp::socket&>> tls;
  std::string authority;
  std::chrono::milliseconds timeout;
  Clock::time_point windowStart;
  std::size_t windowBytes = 0;
  // Texts sent ahead, written one after another while answers are read.
  std::deque<std::string> outgoing;
  bool flushed = true;  // nothing of `outgoing` is being written
  boost::system::error_code writeError;
};

namespace {

// Runs the I/O service until the started operation has set `done` or the time-out has passed;
// on time-out, `cancel` makes the operation complete (aborted) and false is returned. Other
// operations (writes sent ahead) go on meanwhile.
template <typename Cancel>
bool runWithin(boost::asio::io_context& io, std::chrono::milliseconds timeout, const bool& done,
               Cancel cancel) {
  const auto deadline = Clock::now() + timeout;
  while (!done && Clock::now() < deadline) {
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

std::string seconds(std::chrono::milliseconds timeout) {
  double value = static_cast<double>(timeout.count()) / 1000.0;
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

void closeQuietly(tcp::socket& socket) {
  boost::system::error_code ignored;
  socket.close(ignored);
}

void startTls(Connection::State& state, const std::string& name, const std::string& failure);
void openTunnel(Connection::State& state, const std::string& authority, const ProxyServer& proxy,
                const std::string& failure);

// Runs one read or write on the TLS stream when there is one, else on the socket.
template <typename Operation>
void onStream(Connection::State& state, Operation operation) {
  if (state.tls)
    operation(*state.tls);
  else
    operation(state.socket);
}

// Writes the first text sent ahead, then the next, until none is left or a write fails; the
// texts stay in the state until written, so nothing written from goes before its write ends.
void writeNext(Connection::State& state) {
  state.flushed = false;
  onStream(state, [&](auto& stream) {
    boost::asio::async_write(stream, boost::asio::buffer(state.outgoing.front()),
                             [&state](auto error, std::size_t) {
                               state.outgoing.pop_front();
                               if (error) {
                                 state.writeError = error;
                                 state.outgoing.clear();
                               }
                               if (state.outgoing.empty())
                                 state.flushed = true;
                               else
                                 writeNext(state);
                             });
  });
}

}  // namespace

Connection::Connection(std::unique_ptr<State> state) : state_(std::move(state)) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() {
  if (!state_) return;
  closeQuietly(state_->socket);
  // Writes sent ahead complete (aborted) before what they write from goes.
  const bool& flushed = state_->flushed;
  while (!flushed) {
    state_->io.restart();
    state_->io.run_one();
  }
}

const std::string& Connection::authority() const { return state_->authority; }

int Connection::nativeSocket() const {
  return const_cast<tcp::socket&>(state_->socket).native_handle();
}

Connection openConnection(boost::asio::io_context& io, const std::string& authority,
                          std::chrono::milliseconds timeout, bool tls, const ProxyServer* tunnel) {
  if (!isValidHostText(authority))
    throw ConnectError("not a valid host: \"" + authority + "\"", false);
  const HostAndPort origin = splitHostAndPort(authority, tls ? "https" : "http");
  const HostAndPort target = tunnel ? splitHostAndPort(tunnel->authority) : origin;
  const std::string failure =
      "cannot connect to " + authority + (tunnel ? " through proxy " + tunnel->name : "") + ": ";

  tcp::resolver resolver(io);
  boost::system::error_code error;
  tcp::resolver::results_type endpoints;
  bool done = false;
  resolver.async_resolve(target.name, target.port, [&](auto e, auto results) {
    error = e;
    endpoints = results;
    done = true;
  });
  if (!runWithin(io, timeout, done, [&] { resolver.cancel(); }))
    throw ConnectError(failure + "name resolution took longer than " + seconds(timeout) + " s",
                       false);
  if (error) throw ConnectError(failure + error.message(), false);

  auto state = std::make_unique<Connection::State>(io, authority, timeout);
  error = boost::asio::error::host_not_found;
  done = false;
  boost::asio::async_connect(state->socket, endpoints, [&](auto e, const auto&) {
    error = e;
    done = true;
  });
  if (!runWithin(io, timeout, done, [&] { closeQuietly(state->socket); }))
    throw ConnectError(failure + "no answer within " + seconds(timeout) + " s", false);
  if (error)
    throw ConnectError(failure + error.message(), error == boost::asio::error::connection_refused);
  // Requests are written whole; waiting for the acknowledgement of the previous write (Nagle,
  // against the peer's delayed acknowledgements) would only add a round trip.
  state->socket.set_option(tcp::no_delay(true), error);
  if (tunnel) openTunnel(*state, authority, *tunnel, failure);
  if (tls) startTls(*state, origin.name, failure);
  Connection connection(std::move(state));
  connection.restartProgressWindow();
  return connection;
}

namespace {

// Asks the proxy for a tunnel to the authority and reads its answer's head; the tunnel is open
// when that is a success, and nothing of the origin's has been sent yet.
void openTunnel(Connection::State& state, const std::string& authority, const ProxyServer& proxy,
                const std::string& failure) {
  const std::string request =
      "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n" +
      (proxy.authorization.empty() ? "" : "Proxy-Authorization: " + proxy.authorization + "\r\n") +
      "\r\n";
  boost::system::error_code error;
  bool done = false;
  boost::asio::async_write(state.socket, boost::asio::buffer(request), [&](auto e, std::size_t) {
    error = e;
    done = true;
  });
  if (!runWithin(state.io, state.timeout, done, [&] { closeQuietly(state.socket); }) || error)
    throw ConnectError(failure + "the proxy took no request", false);
  boost::asio::streambuf head(64 * 1024);
  done = false;
  boost::asio::async_read_until(state.socket, head, "\r\n\r\n", [&](auto e, std::size_t) {
    error = e;
    done = true;
  });
  if (!runWithin(state.io, state.timeout, done, [&] { closeQuietly(state.socket); }))
    throw ConnectError(failure + "no answer from the proxy within " + seconds(state.timeout) + " s",
                       false);
  if (error) throw ConnectError(failure + "the proxy's answer: " + error.message(), false);
  std::string text(boost::asio::buffers_begin(head.data()), boost::asio::buffers_end(head.data()));
  ResponseParser parser;
  parser.feed(text.data(), text.size(), [](const char*, std::size_t) {});
  const ResponseHead& answer = parser.head();
  if (answer.status < 200 || answer.status >= 300 || text.size() != text.find("\r\n\r\n") + 4)
    throw ConnectError(failure + (answer.status ? describeStatus(answer) : "not an HTTP answer"),
                       false);
}

void startTls(Connection::State& state, const std::string& name, const std::string& failure) {
  state.tlsContext = std::make_unique<ssl::context>(ssl::context::tls_client);
  state.tlsContext->set_default_verify_paths();
  state.tlsContext->set_verify_mode(ssl::verify_peer);
  state.tls = std::make_unique<ssl::stream<tcp::socket&>>(state.socket, *state.tlsContext);
  boost::system::error_code error;
  boost::asio::ip::make_address(name, error);
  if (error)  // a name, not an address literal: it goes into SNI
    SSL_set_tlsext_host_name(state.tls->native_handle(), name.c_str());
  state.tls->set_verify_callback(ssl::host_name_verification(name));
  bool done = false;
  state.tls->async_handshake(ssl::stream_base::client, [&](auto e) {
    error = e;
    done = true;
  });
  if (!runWithin(state.io, state.timeout, done, [&] { closeQuietly(state.socket); }))
    throw ConnectError(failure + "no TLS handshake within " + seconds(state.timeout) + " s", false);
  if (error) throw ConnectError(failure + "TLS: " + error.message(), false);
}

}  // namespace

void Connection::send(std::string text) {
  State& state = *state_;
  state.outgoing.push_back(std::move(text));
  if (state.outgoing.size() == 1 && !state.writeError) writeNext(state);
}

boost::system::error_code Connection::write(const std::string& text) {
  State& state = *state_;
  send(text);
  const bool& flushed = state.flushed;
  if (!runWithin(state.io, state.timeout, flushed, [&] { closeQuietly(state.socket); }))
    return boost::asio::error::timed_out;
  return state.writeError;
}

boost::system::error_code Connection::writeError() const { return state_->writeError; }

std::size_t Connection::readSome(char* buffer, std::size_t size, boost::system::error_code& error) {
  State& state = *state_;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      state.timeout - (Clock::now() - state.windowStart));
  std::size_t count = 0;
  error = {};
  if (left.count() <= 0) {
    error = boost::asio::error::timed_out;
    return 0;
  }
  bool done = false;
  onStream(state, [&](auto& stream) {
    stream.async_read_some(boost::asio::buffer(buffer, size), [&](auto e, std::size_t n) {
      error = e;
      count = n;
      done = true;
    });
  });
  if (!runWithin(state.io, left, done, [&] { closeQuietly(state.socket); })) {
    error = boost::asio::error::timed_out;
    return 0;
  }
  if (count == 0 && !error) error = boost::asio::error::eof;
  state.windowBytes += count;
  if (state.windowBytes >= kMinimumBytesPerTimeout) restartProgressWindow();
  return count;
}

void Connection::restartProgressWindow() {
  state_->windowStart = Clock::now();
  state_->windowBytes = 0;
}

void Connection::shutdownSending() {
  boost::system::error_code ignored;
  state_->socket.shutdown(tcp::socket::shutdown_send, ignored);
}

void Connection::keepAlive() { state_->socket.set_option(tcp::socket::keep_alive(true)); }

std::string Connection::describeEnd(const boost::system::error_code& error) const {
  const State& state = *state_;
  if (error == boost::asio::error::timed_out && state.windowBytes > 0)
    return "less than 1 KiB arrived from " + state.authority + " in " + seconds(state.timeout) +
           " s";
  if (error == boost::asio::error::timed_out)
    return "nothing arrived from " + state.authority + " for " + seconds(state.timeout) + " s";
  if (error == boost::asio::error::eof) return state.authority + " closed the connection";
  return "connection to " + state.authority + " failed: " + error.message();
}

std::string Connection::describeCutShort(const boost::system::error_code& error,
                                         const std::string& url) const {
  return describeEnd(error) + " before the answer to " + url + " was complete";
}
