#include "tools/delay_relay/relay.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <deque>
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
};

struct Direction : std::enable_shared_from_this<Direction> {
  Direction(std::shared_ptr<tcp::socket> from, std::shared_ptr<tcp::socket> to,
            std::chrono::microseconds delay)
      : from(std::move(from)), to(std::move(to)), timer(this->to->get_executor()), delay(delay) {}

  void read() {
    auto self = shared_from_this();
    auto buffer = std::make_shared<std::vector<char>>(64 * 1024);
    reading = true;
    from->async_read_some(boost::asio::buffer(*buffer), [self, buffer](auto error, std::size_t n) {
      self->reading = false;
      buffer->resize(error ? 0 : n);
      self->held += buffer->size();
      self->queue.push_back({Clock::now() + self->delay, std::move(*buffer)});
      if (!self->writing) self->release();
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
    timer.expires_at(queue.front().due);
    timer.async_wait([self](auto) {
      Chunk& chunk = self->queue.front();
      if (chunk.bytes.empty()) {
        boost::system::error_code ignored;
        self->to->shutdown(tcp::socket::shutdown_send, ignored);
        self->finished = true;
        self->queue.clear();
        self->writing = false;
        return;
      }
      boost::asio::async_write(*self->to, boost::asio::buffer(chunk.bytes),
                               [self](auto error, std::size_t) {
                                 self->held -= self->queue.front().bytes.size();
                                 self->queue.pop_front();
                                 if (error) {
                                   boost::system::error_code ignored;
                                   self->from->close(ignored);
                                   return;
                                 }
                                 self->release();
                               });
    });
  }

  std::shared_ptr<tcp::socket> from, to;
  boost::asio::steady_timer timer;
  std::chrono::microseconds delay;
  std::deque<Chunk> queue;
  std::size_t held = 0;
  bool reading = false, writing = false, finished = false;
};

void accept(tcp::acceptor& acceptor, const RelaySettings& settings) {
  auto client = std::make_shared<tcp::socket>(acceptor.get_executor());
  acceptor.async_accept(*client, [&acceptor, settings, client](auto error) {
    if (error) return;
    auto server = std::make_shared<tcp::socket>(acceptor.get_executor());
    server->async_connect(settings.target, [client, server, settings](auto error) {
      if (error) return;
      client->set_option(tcp::no_delay(true));
      server->set_option(tcp::no_delay(true));
      std::make_shared<Direction>(client, server, settings.oneWayDelay)->read();
      std::make_shared<Direction>(server, client, settings.oneWayDelay)->read();
    });
    accept(acceptor, settings);
  });
}

}  // namespace

void startRelay(tcp::acceptor& acceptor, const RelaySettings& settings) {
  accept(acceptor, settings);
}
