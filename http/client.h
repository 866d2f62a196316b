// What every request of a run shares: the time-out of each wait, how often to retry, the proxies,
// the warm connections and the openings ahead, and the threads its fetches run on, held once
// instead of passed along every call.
//
// Threads: the client may be used from several threads at once (its own state is guarded by its
// mutex). Its fetches serve origins and store answers on the threads it is given (runOn), the
// run's, or else on threads it makes for itself at first use. Each connection owns an I/O service
// of its own and is used by one thread at a time: the one it was handed to, or the thread opening
// it ahead until that opening ends. takeIdle() and connect() wait for an opening ahead under way
// for their origin (or call off one no thread has begun) before they hand out or open a
// connection, so no two threads ever run the same service, even when two steps of a run use the
// same origin at once.
#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/workers.h"
#include "http/connection.h"
#include "http/exchange_tap.h"
#include "http/proxy.h"
#include "http/url.h"

// How a request to an origin is written: its request-target and any headers the way to the
// origin needs (a proxy's authorization).
struct RequestForm {
  std::string target;
  std::string extraHeaders;  // whole lines, each ending in CRLF
};

using RetryNote = std::function<void(const std::string& url, const std::string& reason,
                                     std::chrono::milliseconds wait)>;

class HttpClient {
 public:
  // `userAgent`: sent as User-Agent with every request, none when empty.
  explicit HttpClient(std::chrono::milliseconds timeout, int retries = 3,
                      ProxySettings proxies = {}, std::string userAgent = "")
      : timeout_(timeout),
        retries_(retries),
        proxies_(std::move(proxies)),
        userAgent_(std::move(userAgent)) {}
  ~HttpClient();  // ends the openings still under way, as endOpenings()
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Origins served at once at most, and warm connections kept at most: a fixed set of threads
  // and descriptors whatever a collection names.
  static constexpr std::size_t kMaxOriginsAtOnce = 8;
  // kMaxOriginsAtOnce, or fewer when the process may open few descriptors (RLIMIT_NOFILE).
  static std::size_t originsAtOnce();
  // Connections to one origin at most, in use, kept warm or being opened ahead. Steps of a run
  // that use an origin at once share them: a step that finds them all taken waits for one to come
  // back warm or to close, rather than paying a handshake and slow start for a third that would
  // not be kept.
  static constexpr std::size_t kPerOrigin = 2;

  // Told of each request asked for again after a failure that may pass, with why and the wait
  // before the round that asks again (from the thread that fetches); set before the first fetch.
  void noteRetries(RetryNote note) { retryNote_ = std::move(note); }
  const RetryNote& retryNote() const { return retryNote_; }

  // The threads that serve the origins of each fetch (and the openings ahead) and store its
  // answers, from now on: set before the first fetch, they outlive the client's use of them, which
  // ends with endOpenings(). Without them the client makes threads of its own at first use.
  void runOn(ThreadPool& connections, ThreadPool& storing);
  ThreadPool& connectionThreads();
  ThreadPool& storingThreads();

  // Every connection opened from now on reads no faster than the limit lets the connections
  // together (--limit-rate); set before the first, it outlives the client. Null for no limit.
  void paceReads(RateLimit* limit) { rateLimit_ = limit; }

  // Every exchange from now on is told to `tap` (ExchangeTap); set before the first request, it
  // outlives the client. Unset, nothing of the exchanges is copied.
  void tapExchanges(ExchangeTap tap) { tap_ = std::move(tap); }
  const ExchangeTap& exchangeTap() const { return tap_; }

  std::chrono::milliseconds timeout() const { return timeout_; }
  int retries() const { return retries_; }  // rounds of asking again after transient failures

  // The proxy between this client and the origin, or none.
  const ProxyServer* proxyTo(const Origin& origin) const { return proxyFor(proxies_, origin); }

  // Warm connections: one that a step left open to an origin carries the next step's requests
  // there, without a new handshake or slow start. No more are kept in all than originsAtOnce();
  // the server may have closed one since. An opening ahead still under way is waited for; when it
  // failed, its ConnectError is thrown here (once), so that a step never waits out a second
  // time-out on an origin that one has shown to be unreachable.
  std::optional<Connection> takeIdle(const Origin& origin);
  void keepIdle(const Origin& origin, Connection connection);

  // Requests a step offers to send behind another step's last ones to the origin, when kPerOrigin
  // connections are open there already: the connection then carries both without the pause of a
  // round trip between them, and is handed over once the other step's answers are in.
  struct Ride {
    std::string requests;  // whole, pipelined
    // Makes them, called by connect() only when it offers the ride: most connects never do.
    std::function<std::string()> make;
    // Set under the client's mutex by the step that carries it:
    bool taken = false;  // sent behind that step's requests, whose end is waited for
    bool over = false;   // that step ended: with `handed`, or the ride was lost with its connection
    std::optional<Connection> handed;  // that step's connection, until connect() returns it
    bool carried = false;  // connect() returned that step's connection, the ride's answers next
    std::string unread;    // bytes read beyond that step's last answer: the ride's first
  };

  // A connection that carries requests to the origin: to the origin itself, to the http proxy
  // (plain http), or through a tunnel of the https proxy. The warm one, when one is kept (as
  // takeIdle), else a new one; while kPerOrigin are open to the origin already, it waits for one
  // of them to come back warm or to close, and offers `ride` meanwhile (when given), to go with
  // whichever step on one of them has sent its last request first.
  Connection connect(const Origin& origin, Ride* ride = nullptr);
  // For a step that has sent its last request on a connection to the origin: a ride offered
  // there, now taken (its requests to be sent next on that connection), or null; then the end of
  // that step tells the rider with endRide, the connection when it can carry the ride's answers
  // (sound, nothing cut, not closing), else none: the rider then goes on as before.
  Ride* takeRide(const Origin& origin);
  void endRide(Ride* ride, std::optional<Connection> connection, std::string unread);

  // Starts opening a connection to the origin (and its TLS) on one of the connection threads, so
  // that its handshakes overlap what runs meanwhile; takeIdle and connect then wait for it, or
  // call it off when no thread has begun it yet. Nothing starts when there are no threads, or
  // while kPerOrigin connections are open to the origin.
  void openAhead(const Origin& origin);
  // Gives up the openings under way (a stalled handshake would hold the caller up) and starts no
  // more; returns once none runs on the connection threads.
  void endOpenings();

  // The request-target for `target` (path and query, as it goes into the request line) at the
  // origin: the target itself, or through an http proxy the absolute form with the proxy's
  // authorization; and the User-Agent line, when the client sends one.
  RequestForm formFor(const Origin& origin, const std::string& target) const;
  // The same as the origin itself is asked: the target as given, the User-Agent alone.
  RequestForm originFormFor(const std::string& target) const;

 private:
  struct Idle {
    Origin origin;
    Connection connection;
  };
  struct Opening {
    std::string origin;  // its text()
    std::shared_ptr<boost::asio::io_context> io;
    bool begun = false;           // a connection thread has it
    bool over = false;            // its connection is kept idle, or its failure noted
    bool calledOff = false;       // needed before a thread began it: it never begins
    std::shared_ptr<void> lease;  // its place among the origin's connections, then its connection's
  };
  void runOpening(const std::shared_ptr<Opening>& opening, const Origin& origin);
  // Waits for an opening ahead of the origin to end; a failed opening's error is thrown or, with
  // `forget`, dropped.
  void joinOpening(const Origin& origin, bool forget);
  Connection open(const Origin& origin, std::shared_ptr<boost::asio::io_context> io,
                  const std::atomic<bool>* abandon);
  // A place among the origin's connections, given back when the lease goes (not with mutex_
  // held: it takes it); with mutex_ held.
  std::shared_ptr<void> leaseFor(const std::string& origin);
  std::size_t openTo(const std::string& origin) const;  // open or opening; with mutex_ held
  std::optional<Connection> takeIdleLocked(const Origin& origin);  // with mutex_ held
  void withdrawRide(const std::string& origin, Ride* ride);        // with mutex_ held

  std::mutex mutex_;  // guards idle_, open_, opening_, failedOpenings_, openings_ and the Openings
  std::condition_variable connectionBack_;   // told when a connection is kept warm or closes
  std::map<std::string, std::size_t> open_;  // per origin's text(): connections open or opening
  std::map<std::string, std::vector<Ride*>> rides_;  // offered, not taken, per origin's text()
  std::atomic<std::size_t> ridesOffered_{0};  // in rides_: a step finds none without the mutex
  std::chrono::milliseconds timeout_;
  int retries_;
  ProxySettings proxies_;
  std::string userAgent_;
  RateLimit* rateLimit_ = nullptr;
  RetryNote retryNote_;
  ExchangeTap tap_;
  std::vector<Idle> idle_;
  std::vector<std::shared_ptr<Opening>> opening_;  // not over, in the order begun
  std::condition_variable openingOver_;
  std::vector<std::pair<std::string, ConnectError>> failedOpenings_;  // origin, why
  std::atomic<bool> closing_{false};  // the client is going: openings ahead give up

  std::mutex threadsMutex_;  // guards the four below
  ThreadPool* connections_ = nullptr;
  ThreadPool* storing_ = nullptr;
  std::unique_ptr<ThreadPool> ownConnections_, ownStoring_;  // when not given any
  std::unique_ptr<Workers> openings_;                        // on connections_; goes before them
};
