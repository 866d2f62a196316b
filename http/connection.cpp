#include "http/connection.h"

#include <openssl/ssl.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/write.hpp>
#include <cstdio>
#include <stdexcept>

#include "http/url.h"

namespace {

// Runs the I/O service until the started operation has completed or the time-out has passed;
// on time-out, `cancel` makes the operation complete (aborted) and false is returned.
template <typename Cancel>
bool runWithin(boost::asio::io_context& io, std::chrono::milliseconds timeout, Cancel cancel) {
  io.restart();
  io.run_for(timeout);
  if (io.stopped()) return true;
  cancel();
  io.run();
  return false;
}

std::string seconds(std::chrono::milliseconds timeout) {
  double value = static_cast<double>(timeout.count()) / 1000.0;
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

void closeQuietly(boost::asio::ip::tcp::socket& socket) {
  boost::system::error_code ignored;
  socket.close(ignored);
}

void startTls(Connection& connection, const std::string& name, const std::string& failure) {
  namespace ssl = boost::asio::ssl;
  connection.tlsContext = std::make_shared<ssl::context>(ssl::context::tls_client);
  connection.tlsContext->set_default_verify_paths();
  connection.tlsContext->set_verify_mode(ssl::verify_peer);
  connection.tls = std::make_shared<ssl::stream<boost::asio::ip::tcp::socket&>>(
      *connection.socket, *connection.tlsContext);
  boost::system::error_code error;
  boost::asio::ip::make_address(name, error);
  if (error)  // a name, not an address literal: it goes into SNI
    SSL_set_tlsext_host_name(connection.tls->native_handle(), name.c_str());
  connection.tls->set_verify_callback(ssl::host_name_verification(name));
  connection.tls->async_handshake(ssl::stream_base::client, [&](auto e) { error = e; });
  if (!runWithin(*connection.io, connection.timeout, [&] { closeQuietly(*connection.socket); }))
    throw std::runtime_error(failure + "no TLS handshake within " + seconds(connection.timeout) +
                             " s");
  if (error) throw std::runtime_error(failure + "TLS: " + error.message());
}

// Runs one read or write on the TLS stream when there is one, else on the socket.
template <typename Operation>
void onStream(Connection& connection, Operation operation) {
  if (connection.tls)
    operation(*connection.tls);
  else
    operation(*connection.socket);
}

}  // namespace

Connection openConnection(boost::asio::io_context& io, const std::string& host,
                          std::chrono::milliseconds timeout, bool tls) {
  if (!isValidHostText(host)) throw std::runtime_error("not a valid host: \"" + host + "\"");
  HostAndPort target = splitHostAndPort(host, tls ? "https" : "http");
  const std::string failure = "cannot connect to " + host + ": ";

  boost::asio::ip::tcp::resolver resolver(io);
  boost::system::error_code error;
  boost::asio::ip::tcp::resolver::results_type endpoints;
  resolver.async_resolve(target.name, target.port, [&](auto e, auto results) {
    error = e;
    endpoints = results;
  });
  if (!runWithin(io, timeout, [&] { resolver.cancel(); }))
    throw std::runtime_error(failure + "name resolution took longer than " + seconds(timeout) +
                             " s");
  if (error) throw std::runtime_error(failure + error.message());

  Connection connection;
  connection.io = &io;
  connection.socket = std::make_shared<boost::asio::ip::tcp::socket>(io);
  connection.host = host;
  connection.timeout = timeout;
  error = boost::asio::error::host_not_found;
  boost::asio::async_connect(*connection.socket, endpoints,
                             [&](auto e, const auto&) { error = e; });
  if (!runWithin(io, timeout, [&] { closeQuietly(*connection.socket); }))
    throw std::runtime_error(failure + "no answer within " + seconds(timeout) + " s");
  if (error) throw std::runtime_error(failure + error.message());
  // Requests are written whole; waiting for the acknowledgement of the previous write (Nagle,
  // against the peer's delayed acknowledgements) would only add a round trip.
  connection.socket->set_option(boost::asio::ip::tcp::no_delay(true), error);
  if (tls) startTls(connection, target.name, failure);
  restartProgressWindow(connection);
  return connection;
}

boost::system::error_code writeRequest(Connection& connection, const std::string& text) {
  boost::system::error_code error;
  onStream(connection, [&](auto& stream) {
    boost::asio::async_write(stream, boost::asio::buffer(text),
                             [&](auto e, std::size_t) { error = e; });
  });
  if (!runWithin(*connection.io, connection.timeout, [&] { closeQuietly(*connection.socket); }))
    return boost::asio::error::timed_out;
  return error;
}

std::size_t readSome(Connection& connection, char* buffer, std::size_t size,
                     boost::system::error_code& error) {
  using Clock = std::chrono::steady_clock;
  const auto waited = Clock::now() - connection.windowStart;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(connection.timeout - waited);
  std::size_t count = 0;
  error = {};
  if (left.count() <= 0) {
    error = boost::asio::error::timed_out;
    return 0;
  }
  onStream(connection, [&](auto& stream) {
    stream.async_read_some(boost::asio::buffer(buffer, size), [&](auto e, std::size_t n) {
      error = e;
      count = n;
    });
  });
  if (!runWithin(*connection.io, left, [&] { closeQuietly(*connection.socket); })) {
    error = boost::asio::error::timed_out;
    return 0;
  }
  if (count == 0 && !error) error = boost::asio::error::eof;
  connection.windowBytes += count;
  if (connection.windowBytes >= kMinimumBytesPerTimeout) restartProgressWindow(connection);
  return count;
}

void restartProgressWindow(Connection& connection) {
  connection.windowStart = std::chrono::steady_clock::now();
  connection.windowBytes = 0;
}

std::string describeEnd(const Connection& connection, const boost::system::error_code& error) {
  if (error == boost::asio::error::timed_out && connection.windowBytes > 0)
    return "less than 1 KiB arrived from " + connection.host + " in " +
           seconds(connection.timeout) + " s";
  if (error == boost::asio::error::timed_out)
    return "nothing arrived from " + connection.host + " for " + seconds(connection.timeout) + " s";
  if (error == boost::asio::error::eof) return connection.host + " closed the connection";
  return "connection to " + connection.host + " failed: " + error.message();
}

std::string describeCutShort(const Connection& connection, const boost::system::error_code& error,
                             const std::string& url) {
  return describeEnd(connection, error) + " before the answer to " + url + " was complete";
}

void closeConnection(Connection& connection) {
  if (connection.socket) closeQuietly(*connection.socket);
  connection.tls.reset();
}
