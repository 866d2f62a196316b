// A TCP relay on 127.0.0.1 that holds every chunk it forwards for a fixed time in each
// direction, so that a loopback link behaves like one with a round trip of twice that time.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <string>

struct RelaySettings {
  boost::asio::ip::tcp::endpoint target;
  std::chrono::microseconds oneWayDelay{0};
};

// Starts accepting on the acceptor; every connection is relayed to the target while the I/O
// service runs. Bytes pass unchanged, in order, each chunk released no earlier than the delay
// after it arrived.
void startRelay(boost::asio::ip::tcp::acceptor& acceptor, const RelaySettings& settings);
