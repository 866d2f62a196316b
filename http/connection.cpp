/*
 * Gives blocking reads and writes on top of asynchronous ones: each call starts an operation and
 * runs the io_context until it is done or the time-out closes the socket. Texts sent ahead sit in
 * a queue and move on whenever a later read, write or the destructor runs that context. Handlers
 * refer to the State, not to the Connection, so a move leaves them valid. Reads also keep a
 * progress window, made of a start time and a byte count, that decides when a slow peer is given
 * up.
 */
#include "http/connection.h"

#include <boost/asio/write.hpp>

#include "http/connection_state.h"

using namespace connection_detail;

namespace {

// Writes the first text sent ahead, then the next, until none is left or a write fails; the
// texts stay in the state until written, so nothing written from goes before its write ends.
void writeNext(Connection::State& state) {
  // Lowered before the write starts, so that a wait on this flag cannot end while the text is
  // still under way.
  state.flushed = false;
  onStream(state, [&](auto& stream) {
    boost::asio::async_write(stream, boost::asio::buffer(state.outgoing.front()),
                             [&state](auto error, std::size_t) {
                               state.outgoing.pop_front();
                               // After a failure the texts behind it are dropped and flushed turns
                               // true, so whoever waits stops waiting and finds the reason in
                               // writeError.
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
  // A moved-from connection has no state, and so nothing to close or wait for.
  if (!state_) return;
  closeQuietly(state_->socket);
  // Writes sent ahead complete (aborted) before what they write from goes.
  const bool& flushed = state_->flushed;
  while (!flushed) {
    // An io_context that ran out of work stays stopped, and run_one would return without running
    // the aborted handler; restart lifts that.
    state_->io.restart();
    state_->io.run_one();
  }
}

const std::string& Connection::authority() const { return state_->authority; }

std::string Connection::peerAddress() const {
  boost::system::error_code error;
  const auto peer = state_->socket.remote_endpoint(error);
  return error ? "" : peer.address().to_string();
}

int Connection::nativeSocket() { return state_->socket.native_handle(); }

void Connection::send(std::string text) {
  State& state = *state_;
  state.outgoing.push_back(std::move(text));
  // The text being written stays at the front of the queue until its handler runs, so a size of
  // one means no write is under way and this one must be started. With more, the running chain
  // reaches it.
  if (state.outgoing.size() == 1 && !state.writeError) writeNext(state);
}

boost::system::error_code Connection::write(const std::string& text) {
  State& state = *state_;
  send(text);
  // A reference, because the handler changes the flag during the wait. After an earlier failure
  // send starts nothing and the flag is still true, so the old error is returned.
  const bool& flushed = state.flushed;
  if (!runWithin(state.io, state.timeout, flushed, [&] { closeQuietly(state.socket); }))
    return boost::asio::error::timed_out;
  return state.writeError;
}

boost::system::error_code Connection::writeError() const { return state_->writeError; }

std::size_t Connection::readSome(char* buffer, std::size_t size, boost::system::error_code& error) {
  State& state = *state_;
  if (state.rateLimit) {
    Clock::duration paced{};
    // The limit may grant less than was asked for, and size shrinks to that grant before the read.
    size = state.rateLimit->take(size, paced);
    state.windowStart += paced;  // a wait of our own is no silence of the server
  }
  // What the limit granted and did not arrive goes back to it, however the read ends.
  struct Unused {
    RateLimit* limit;
    std::size_t granted;
    const std::size_t& count;
    // Runs on each return below: if 65536 bytes were granted and 1500 arrived, 64036 go back, and
    // after a time-out the whole grant does.
    ~Unused() {
      if (limit && count < granted) limit->giveBack(granted - count);
    }
  };
  std::size_t count = 0;
  const Unused unused{state.rateLimit, size, count};
  // Counted from the start of the window, not from this call: with a time-out of 30 s, ten bytes
  // arriving after 20 s leave the next read only 10 s.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      state.timeout - (Clock::now() - state.windowStart));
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
  // Keeps the rule that a result of 0 comes with an error set, so callers looping on it can stop.
  if (count == 0 && !error) error = boost::asio::error::eof;
  state.windowBytes += count;
  // Small reads add up: 600 and then 500 bytes make 1100, which passes 1024 and opens a new
  // window.
  if (state.windowBytes >= kMinimumBytesPerTimeout) restartProgressWindow();
  return count;
}

void Connection::paceReads(RateLimit* limit) { state_->rateLimit = limit; }

void Connection::restartProgressWindow() {
  state_->windowStart = Clock::now();
  state_->windowBytes = 0;
}

void Connection::answerTaken() { ++state_->answers; }

std::size_t Connection::answersCarried() const { return state_->answers; }

void Connection::shutdownSending() {
  // A failure here is dropped; a connection that is already gone shows in the reads that follow.
  boost::system::error_code ignored;
  state_->socket.shutdown(tcp::socket::shutdown_send, ignored);
}

// Unlike the shutdown above, this form of set_option throws when the system refuses.
void Connection::keepAlive() { state_->socket.set_option(tcp::socket::keep_alive(true)); }

std::string Connection::describeEnd(const boost::system::error_code& error) const {
  const State& state = *state_;
  // windowBytes tells a slow peer from a silent one; it stays below 1024 here because readSome
  // resets it on reaching that.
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
