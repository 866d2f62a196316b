// A TCP relay on loopback that holds every chunk it forwards for a fixed time in each direction,
// so that a loopback link behaves like one with a round trip of twice that time; optionally it
// also charges what TCP charges on a real path: a round trip to open each connection, and slow
// start (a first window of 10 segments of 1,460 bytes per round trip, growing by what each round
// delivered, back to the first window after an idle time).
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <string>

struct RelaySettings {
  boost::asio::ip::tcp::endpoint target;
  std::chrono::microseconds oneWayDelay{0};
  bool chargeHandshake = false;  // nothing passes before one round trip after the connection
  bool slowStart = false;        // each direction sends at most its window per round trip
  // When set, the bytes of connection n (counted from 1 as accepted) are written as they arrive to
  // <folder>/<n>.up (from the client) and <n>.down (from the target), and a line "<n> up" or
  // "<n> down" is added to <folder>/ends once that direction has ended: a check can compare two
  // runs' exchanges byte for byte, half-closes included.
  std::string recordFolder;
};

constexpr std::size_t kInitialWindowBytes = 10 * 1460;

// Starts accepting on the acceptor; every connection is relayed to the target while the I/O
// service runs. Bytes pass unchanged, in order, each chunk released no earlier than the delay
// after it arrived.
void startRelay(boost::asio::ip::tcp::acceptor& acceptor, const RelaySettings& settings);
