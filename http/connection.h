// One TCP connection to an origin, plain or over TLS, used with blocking calls: each returns when
// its operation is done or when the connection's time-out has passed. A connection owns its socket
// and its TLS stream; it can be moved, not copied, and every read and write goes through it.
#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

// An answer must keep coming: at least this much within each time-out, or it is given up like a
// silent one.
constexpr std::size_t kMinimumBytesPerTimeout = 1024;

struct ProxyServer;
struct Origin;
class RateLimit;

// Why a connection could not be made; `refused` when the peer turned it away (a server that is
// restarting, say), which may pass; `exhausted` when this process ran out of descriptors for it,
// which passes as other connections and files close.
struct ConnectError : std::runtime_error {
  ConnectError(const std::string& what, bool refused, bool exhausted = false)
      : std::runtime_error(what), refused(refused), exhausted(exhausted) {}
  bool refused;
  bool exhausted;
};

// True for the errors of running out of descriptors (EMFILE, ENFILE).
bool isDescriptorExhaustion(const boost::system::error_code& error);

class Connection {
 public:
  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  ~Connection();  // closes

  // "host", "host:port" or "[v6]:port", as given to openConnection.
  const std::string& authority() const;

  // Writes all of the text (after whatever was sent ahead); the error is set when the peer is gone
  // or nothing could be sent for the time-out (boost::asio::error::timed_out).
  boost::system::error_code write(const std::string& text);
  // Sends the text ahead: it is written while the caller goes on (reading answers), after what was
  // sent before. A failure shows in writeError() and in the reads that follow.
  void send(std::string text);
  boost::system::error_code writeError() const;

  // Reads what has arrived, at least one byte; 0 with the error set at the end of the connection,
  // on failure, or when less than kMinimumBytesPerTimeout arrived within the time-out
  // (boost::asio::error::timed_out). The time-out counts from the last kilobyte or the last
  // restartProgressWindow().
  std::size_t readSome(char* buffer, std::size_t size, boost::system::error_code& error);

  // Reads take what they read from the limit (shared by the connections of a run), waiting while
  // it is spent; null for none.
  void paceReads(RateLimit* limit);

  // An answer is complete: the next one gets a time-out of its own to bring its first kilobyte.
  void restartProgressWindow();
  // Answers taken on this connection in all, whichever step asked for them.
  void answerTaken();
  std::size_t answersCarried() const;

  // Ends the sending direction: a server may wait for it before it answers.
  void shutdownSending();
  // Asks the system to probe a connection that stays silent (SO_KEEPALIVE).
  void keepAlive();
  // The IP address of the peer the socket is connected to (through a proxy, the proxy's), "" when
  // the socket has none.
  std::string peerAddress() const;
  // The socket's descriptor, for reading socket options.
  int nativeSocket();

  // Text of an end of connection reported by write or readSome, naming the authority.
  std::string describeEnd(const boost::system::error_code& error) const;
  // The same for an answer to `url` that the end cut short.
  std::string describeCutShort(const boost::system::error_code& error,
                               const std::string& url) const;

  // Holds `lease` until the connection closes: whoever counts the connections open to an origin
  // is told of its end by the lease's going.
  void holdLease(std::shared_ptr<void> lease) { lease_ = std::move(lease); }

  struct State;  // defined where the connection is made; opaque elsewhere

 private:
  explicit Connection(std::unique_ptr<State> state);
  friend Connection openConnection(std::shared_ptr<boost::asio::io_context>, const Origin&,
                                   std::chrono::milliseconds, const ProxyServer*,
                                   const std::atomic<bool>*);
  std::unique_ptr<State> state_;
  std::shared_ptr<void> lease_;  // let go once the socket is closed
};

// Resolves the origin's host name and connects to its port (unless the authority carries one,
// "h:8080" or "[::1]:8080": "http", 80, or for https "https", 443), trying the addresses in
// order. For https, the TLS handshake follows: the certificate must be valid for the host name
// under the system's trust store (OpenSSL's SSL_CERT_FILE and SSL_CERT_DIR apply), the name is sent
// for SNI. Small writes go out at once (TCP_NODELAY). Throws ConnectError naming the authority when
// it is not valid, or resolution, every connect or the handshake fails or times out. With a
// `proxy`, the connection goes to the proxy (a failure to reach it names the proxy and the
// variable that set it): for http, it is the proxy's connection, which requests name the origin
// through; for https, it asks the proxy with CONNECT for a tunnel to the authority, through which
// TLS then runs to the origin as above (a refusal names the proxy and its answer). Setting
// `abandon` (and posting any handler to `io` to wake it) ends the opening as a time-out would. The
// connection keeps `io` alive, and runs it only from the thread that calls its operations. Running
// out of descriptors throws a ConnectError marked `exhausted`.
Connection openConnection(std::shared_ptr<boost::asio::io_context> io, const Origin& origin,
                          std::chrono::milliseconds timeout, const ProxyServer* proxy = nullptr,
                          const std::atomic<bool>* abandon = nullptr);
