#include <openssl/ssl.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include "http/connection.h"
#include "http/connection_state.h"
#include "http/proxy.h"
#include "http/response.h"
#include "http/url.h"

using namespace connection_detail;

namespace {

void startTls(Connection::State& state, const std::string& name, const std::string& failure);

// The addresses of the host. An address literal needs no lookup; a name is looked up on the
// resolver's own thread, so that the time-out holds, or, when no thread can be had, right here.
tcp::resolver::results_type resolve(boost::asio::io_context& io, const HostAndPort& target,
                                    std::chrono::milliseconds timeout,
                                    const std::atomic<bool>* abandon, const std::string& failure) {
  tcp::resolver resolver(io);
  boost::system::error_code error;
  tcp::resolver::results_type endpoints;
  boost::asio::ip::make_address(target.name, error);
  if (!error) {
    endpoints = resolver.resolve(target.name, target.port, tcp::resolver::numeric_host, error);
  } else {
    bool done = false;
    try {
      resolver.async_resolve(target.name, target.port, [&](auto e, auto results) {
        error = e;
        endpoints = results;
        done = true;
      });
    } catch (const boost::system::system_error&) {
      endpoints = resolver.resolve(target.name, target.port, error);
      done = true;
    }
    if (!runWithin(
            io, timeout, done, [&] { resolver.cancel(); }, abandon))
      throw ConnectError(failure + "name resolution took longer than " + seconds(timeout) + " s",
                         false);
  }
  if (error) throw ConnectError(failure + error.message(), false);
  return endpoints;
}
void openTunnel(Connection::State& state, const std::string& authority, const ProxyServer& proxy,
                const std::string& failure);

}  // namespace

bool isDescriptorExhaustion(const boost::system::error_code& error) {
  return error == boost::system::errc::too_many_files_open ||
         error == boost::system::errc::too_many_files_open_in_system;
}

Connection openConnection(std::shared_ptr<boost::asio::io_context> service, const Origin& to,
                          std::chrono::milliseconds timeout, const ProxyServer* proxy,
                          const std::atomic<bool>* abandon) {
  boost::asio::io_context& io = *service;
  // Plain http through a proxy: the connection is the proxy's own.
  const bool forwarding = proxy && !to.tls;
  const ProxyServer* tunnel = forwarding ? nullptr : proxy;
  const std::string& authority = forwarding ? proxy->authority : to.authority;
  const bool tls = to.tls;
  if (Status host = checkHostText(authority); !host.ok())
    throw ConnectError(std::move(host).error(), false);
  const HostAndPort origin = splitHostAndPort(authority, tls ? "https" : "http");
  const HostAndPort target = tunnel ? splitHostAndPort(tunnel->authority) : origin;
  const std::string failure =
      "cannot connect to " + authority + (tunnel ? " through proxy " + tunnel->name : "") + ": ";
  // A proxy that cannot be reached is said to be one: the user set it, not the service.
  const std::string unreached = proxy ? "cannot connect to the proxy " + proxy->authority +
                                            " (from " + proxy->variable + "): "
                                      : failure;

  boost::system::error_code error;
  const tcp::resolver::results_type endpoints = resolve(io, target, timeout, abandon, unreached);

  auto state = std::make_unique<Connection::State>(std::move(service), authority, timeout, abandon);
  error = boost::asio::error::host_not_found;
  bool done = false;
  boost::asio::async_connect(state->socket, endpoints, [&](auto e, const auto&) {
    error = e;
    done = true;
  });
  if (!runWithin(
          io, timeout, done, [&] { closeQuietly(state->socket); }, abandon))
    throw ConnectError(unreached + "no answer within " + seconds(timeout) + " s", false);
  if (error)
    throw ConnectError(unreached + error.message(), error == boost::asio::error::connection_refused,
                       isDescriptorExhaustion(error));
  // Requests are written whole; waiting for the acknowledgement of the previous write (Nagle,
  // against the peer's delayed acknowledgements) would only add a round trip.
  state->socket.set_option(tcp::no_delay(true), error);
  if (tunnel) openTunnel(*state, authority, *tunnel, failure);
  if (tls) startTls(*state, origin.name, failure);
  state->abandon = nullptr;  // opened: from now on only the time-out ends a wait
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
  if (!runWithin(
          state.io, state.timeout, done, [&] { closeQuietly(state.socket); }, state.abandon) ||
      error)
    throw ConnectError(failure + "the proxy took no request", false);
  boost::asio::streambuf head(64 * 1024);
  done = false;
  boost::asio::async_read_until(state.socket, head, "\r\n\r\n", [&](auto e, std::size_t) {
    error = e;
    done = true;
  });
  if (!runWithin(
          state.io, state.timeout, done, [&] { closeQuietly(state.socket); }, state.abandon))
    throw ConnectError(failure + "no answer from the proxy within " + seconds(state.timeout) + " s",
                       false);
  if (error == boost::asio::error::not_found)  // the buffer filled before the head ended
    throw ConnectError(failure + "the proxy's answer to CONNECT has a head larger than 64 KiB",
                       false);
  if (error == boost::asio::error::eof)
    throw ConnectError(failure + "the proxy closed the connection without answering CONNECT",
                       false);
  if (error) throw ConnectError(failure + "the proxy's answer: " + error.message(), false);
  std::string text(boost::asio::buffers_begin(head.data()), boost::asio::buffers_end(head.data()));
  ResponseParser parser;
  parser.feed(text.data(), text.size(), [](const char*, std::size_t) {});
  const ResponseHead& answer = parser.head();
  if (answer.status == 0 || parser.hasFailed())
    throw ConnectError(failure + "the proxy's answer to CONNECT is not an HTTP answer", false);
  if (answer.status < 200 || answer.status >= 300)
    throw ConnectError(failure + describeStatus(answer), false);
  // Bytes before the tunnel is even used: the proxy's answer was no plain success.
  if (text.size() != text.find("\r\n\r\n") + 4)
    throw ConnectError(failure + "the proxy sent bytes after its answer to CONNECT (" +
                           describeStatus(answer) + ")",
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
  if (!runWithin(
          state.io, state.timeout, done, [&] { closeQuietly(state.socket); }, state.abandon))
    throw ConnectError(failure + "no TLS handshake within " + seconds(state.timeout) + " s", false);
  if (error) throw ConnectError(failure + "TLS: " + error.message(), false);
}

}  // namespace
