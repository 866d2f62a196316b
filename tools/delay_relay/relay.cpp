/*
 * Relays each accepted connection through two Direction objects, one each way, which share the two
 * sockets. A direction reads a chunk, stamps it with the time it is due and queues it; a timer
 * releases the front chunk, which is written whole or in window-sized pieces before the next is
 * taken. An empty chunk travels the same queue as the end mark, so the end arrives after the data
 * and equally late. Everything runs in handlers on the acceptor's executor, without locks, so the
 * io_context is to be run by one thread.
 */
#include "tools/delay_relay/relay.h"

#include <algorithm>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <deque>
#include <fstream>
#include <memory>
#include <vector>

namespace {

using boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Unreleased bytes one direction may hold before it stops reading: the sender then waits as it
// would on a real link whose buffers are full.
constexpr std::size_t kMaxHeldBytes = 64 * 1024 * 1024;

struct Chunk {
  Clock::time_point due;
  std::vector<char> bytes;  // empty: the sender has finished
  std::size_t sent = 0;     // how much of it has gone out
};

// What TCP's congestion window lets one direction send: a window per round trip, the window
// growing by what the round delivered, and starting over after the line was idle.
struct SlowStart {
  // Used as allowance(), then sent() with no more than it allowed; nextRound() means something
  // only after allowance() has started a round.
  std::chrono::microseconds roundTrip;
  std::size_t window = kInitialWindowBytes;
  std::size_t sentInRound = 0;
  Clock::time_point roundStart{}, lastSend{};

  // How many bytes may go at `now` (0: wait until nextRound()).
  std::size_t allowance(Clock::time_point now) {
    const auto idleRestart =
        std::max<std::chrono::microseconds>(roundTrip, std::chrono::milliseconds(200));
    // A default lastSend means nothing was sent yet, which is not idleness. The 200 ms floor keeps
    // short pauses on a fast line from resetting the window.
    if (lastSend != Clock::time_point{} && now - lastSend > idleRestart) {
      window = kInitialWindowBytes;
      sentInRound = 0;
      roundStart = now;
    }
    if (roundStart == Clock::time_point{}) roundStart = now;
    if (now >= roundStart + roundTrip) {
      // Only bytes really sent enlarge the window: with a window of 10000, a full round makes it
      // 20000, a round of 4000 makes it 14000.
      window += sentInRound;
      sentInRound = 0;
      roundStart = now;
    }
    return window - std::min(window, sentInRound);
  }
  Clock::time_point nextRound() const { return roundStart + roundTrip; }
  void sent(std::size_t bytes, Clock::time_point now) {
    sentInRound += bytes;
    lastSend = now;
  }
};

// Where one direction of a connection is written down, when the relay records.
struct Recording {
  std::ofstream bytes;
  std::string endsFile, endLine;

  Recording(const std::string& folder, std::size_t connection, const char* direction)
      : bytes(folder + "/" + std::to_string(connection) + "." + direction, std::ios::binary),
        endsFile(folder + "/ends"),
        endLine(std::to_string(connection) + " " + direction + "\n") {}
  void add(const std::vector<char>& chunk) {
    bytes.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    // Flushed per chunk so that the file can be read while the relay is still running.
    bytes.flush();
  }
  // Both directions of every connection append to this one file, so its lines stand in the order
  // in which the directions ended.
  void end() { std::ofstream(endsFile, std::ios::app) << endLine; }
};

// Each pending handler holds a shared pointer to its Direction, which lives until no read, wait or
// write is left. It must therefore be created with make_shared before read() is called.
struct Direction : std::enable_shared_from_this<Direction> {
  // With a one-way delay of 20 ms and the handshake charged, notBefore is 40 ms after opening, so
  // the first chunk is due at 60 ms at the earliest. The timer uses this->to because the parameter
  // has been moved from.
  Direction(std::shared_ptr<tcp::socket> from, std::shared_ptr<tcp::socket> to,
            const RelaySettings& settings, Clock::time_point opened,
            std::unique_ptr<Recording> recording)
      : from(std::move(from)),
        to(std::move(to)),
        timer(this->to->get_executor()),
        delay(settings.oneWayDelay),
        notBefore(settings.chargeHandshake ? opened + 2 * delay : opened),
        slowStart(settings.slowStart),
        recording(std::move(recording)) {
    window.roundTrip = 2 * delay;
  }

  void read() {
    auto self = shared_from_this();
    auto buffer = std::make_shared<std::vector<char>>(64 * 1024);
    reading = true;
    from->async_read_some(boost::asio::buffer(*buffer), [self, buffer](auto error, std::size_t n) {
      self->reading = false;
      // End of stream and a read error both become the empty chunk; a successful read into this
      // buffer has at least one byte.
      buffer->resize(error ? 0 : n);
      if (self->recording) {
        if (buffer->empty())
          self->recording->end();
        else
          self->recording->add(*buffer);
      }
      self->held += buffer->size();
      // Nothing leaves before the handshake is done; then it takes the one-way delay.
      self->queue.push_back(
          {std::max(Clock::now(), self->notBefore) + self->delay, std::move(*buffer)});
      // While a chunk is waiting or being written, its own handler goes on to the next one; a
      // second release() would send the front chunk twice.
      if (!self->writing) self->release();
      // At the limit reading stops, and release() takes it up again once the queue has drained.
      // Until then the sender's data backs up in the socket.
      if (!error && self->held < kMaxHeldBytes) self->read();
    });
  }

  void release() {
    if (queue.empty()) {
      writing = false;
      if (!reading && held < kMaxHeldBytes && !finished) read();
      return;
    }
    writing = true;
    auto self = shared_from_this();
    // Due times never decrease along the queue, so the front chunk is always the next to go.
    timer.expires_at(queue.front().due);
    timer.async_wait([self](auto) { self->sendFront(); });
  }

  void sendFront() {
    Chunk& chunk = queue.front();
    if (chunk.bytes.empty()) {
      boost::system::error_code ignored;
      // Only the sending side is closed, so the opposite direction can still deliver its answer.
      to->shutdown(tcp::socket::shutdown_send, ignored);
      finished = true;
      // This destroys the chunk that the reference above names; it must not be used after this.
      queue.clear();
      writing = false;
      return;
    }
    std::size_t size = chunk.bytes.size() - chunk.sent;
    if (slowStart) {
      const Clock::time_point now = Clock::now();
      size = std::min(size, window.allowance(now));
      if (size == 0) {
        auto self = shared_from_this();
        timer.expires_at(window.nextRound());
        // The window is used up for this round, so the same chunk is tried again when the next one
        // begins.
        timer.async_wait([self](auto) { self->sendFront(); });
        return;
      }
      window.sent(size, now);
    }
    auto self = shared_from_this();
    // The write points into the front chunk's bytes. Reads may append to the deque meanwhile
    // without moving that chunk, but it must not be popped until the handler has run.
    boost::asio::async_write(*to, boost::asio::buffer(chunk.bytes.data() + chunk.sent, size),
                             [self, size](auto error, std::size_t) {
                               Chunk& front = self->queue.front();
                               front.sent += size;
                               if (error) {
                                 boost::system::error_code ignored;
                                 // Closing the source ends its pending read. writing stays true,
                                 // so nothing queued afterwards is sent.
                                 self->from->close(ignored);
                                 return;
                               }
                               if (front.sent < front.bytes.size()) return self->sendFront();
                               // A chunk counts as held until its last byte is written, even when
                               // it goes out in pieces.
                               self->held -= front.bytes.size();
                               self->queue.pop_front();
                               self->release();
                             });
  }

  std::shared_ptr<tcp::socket> from, to;
  boost::asio::steady_timer timer;
  std::chrono::microseconds delay;
  Clock::time_point notBefore;
  bool slowStart;
  SlowStart window;
  std::unique_ptr<Recording> recording;  // null unless the relay records
  std::deque<Chunk> queue;
  std::size_t held = 0;
  bool reading = false, writing = false, finished = false;
};

std::unique_ptr<Recording> recordingOf(const RelaySettings& settings, std::size_t connection,
                                       const char* direction) {
  if (settings.recordFolder.empty()) return nullptr;
  return std::make_unique<Recording>(settings.recordFolder, connection, direction);
}

void accept(tcp::acceptor& acceptor, const RelaySettings& settings, std::size_t accepted) {
  auto client = std::make_shared<tcp::socket>(acceptor.get_executor());
  acceptor.async_accept(*client, [&acceptor, settings, client, accepted](auto error) {
    if (error) return;
    // Connections are numbered from 1 in order of acceptance; one whose target cannot be reached
    // still uses up its number.
    const std::size_t connection = accepted + 1;
    auto server = std::make_shared<tcp::socket>(acceptor.get_executor());
    server->async_connect(settings.target, [client, server, settings, connection](auto error) {
      if (error) return;
      client->set_option(tcp::no_delay(true));
      server->set_option(tcp::no_delay(true));
      // Both directions take the same opening time, so the handshake delay ends for both at once.
      const Clock::time_point opened = Clock::now();
      std::make_shared<Direction>(client, server, settings, opened,
                                  recordingOf(settings, connection, "up"))
          ->read();
      std::make_shared<Direction>(server, client, settings, opened,
                                  recordingOf(settings, connection, "down"))
          ->read();
    });
    // The next accept starts without waiting for the connection to the target.
    accept(acceptor, settings, connection);
  });
}

}  // namespace

// Returns at once; the relaying happens while the caller runs the io_context. The acceptor is kept
// by reference and must outlive that run, whereas the settings are copied.
void startRelay(tcp::acceptor& acceptor, const RelaySettings& settings) {
  accept(acceptor, settings, 0);
}
