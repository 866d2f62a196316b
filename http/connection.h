// A TCP connection to one host, plain or over TLS, used with blocking calls: each call returns
// when its operation is done or when nothing happened for the connection's time-out.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

struct Connection {
  boost::asio::io_context* io = nullptr;
  std::shared_ptr<boost::asio::ip::tcp::socket> socket;
  // Set for TLS: the stream over `socket` that every read and write goes through.
  std::shared_ptr<boost::asio::ssl::context> tlsContext;
  std::shared_ptr<boost::asio::ssl::stream<boost::asio::ip::tcp::socket&>> tls;
  std::string host;  // as given, port included
  std::chrono::milliseconds timeout{0};
  // An answer must keep coming: at least kMinimumBytesPerTimeout within each time-out, counted
  // from windowStart, or it is given up like a silent one.
  std::chrono::steady_clock::time_point windowStart;
  std::size_t windowBytes = 0;
};

constexpr std::size_t kMinimumBytesPerTimeout = 1024;

// Resolves the host's name and connects to its port (unless the host text carries one, "h:8080"
// or "[::1]:8080": "http", 80, or with `tls` "https", 443), trying the addresses in order. With
// `tls`, the TLS handshake follows: the certificate must be valid for the host name under the
// system's trust store (OpenSSL's SSL_CERT_FILE and SSL_CERT_DIR apply), the name is sent for SNI.
// Throws std::runtime_error naming the host when the host text is not valid, or resolution,
// every connect or the handshake fails or times out. Small writes go out at once (TCP_NODELAY).
Connection openConnection(boost::asio::io_context& io, const std::string& host,
                          std::chrono::milliseconds timeout, bool tls = false);

// Writes all of the text; the error is set when the peer is gone or nothing could be sent for
// the time-out (boost::asio::error::timed_out).
boost::system::error_code writeRequest(Connection& connection, const std::string& text);

// Reads what has arrived, at least one byte; 0 with the error set at the end of the connection,
// on failure, or when less than kMinimumBytesPerTimeout arrived within the time-out
// (boost::asio::error::timed_out).
std::size_t readSome(Connection& connection, char* buffer, std::size_t size,
                     boost::system::error_code& error);

// Text of an end of connection reported by writeRequest or readSome, naming the host.
std::string describeEnd(const Connection& connection, const boost::system::error_code& error);
// The same for an answer to `url` that the end cut short.
std::string describeCutShort(const Connection& connection, const boost::system::error_code& error,
                             const std::string& url);

// An answer is complete: the next one gets a time-out of its own to bring its first kilobyte.
void restartProgressWindow(Connection& connection);

void closeConnection(Connection& connection);
