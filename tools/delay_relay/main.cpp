// delay-relay: forwards connections on 127.0.0.1:LISTEN_PORT to 127.0.0.1:TARGET_PORT, holding
// every chunk for half of ROUND_TRIP_MS in each direction.
//   delay-relay LISTEN_PORT TARGET_PORT ROUND_TRIP_MS
#include <iostream>
#include <string>

#include "tools/delay_relay/relay.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: delay-relay LISTEN_PORT TARGET_PORT ROUND_TRIP_MS" << std::endl;
    return 2;
  }
  try {
    boost::asio::io_context io;
    auto loopback = boost::asio::ip::make_address("127.0.0.1");
    boost::asio::ip::tcp::acceptor acceptor(
        io, {loopback, static_cast<unsigned short>(std::stoul(argv[1]))});
    RelaySettings settings;
    settings.target = {loopback, static_cast<unsigned short>(std::stoul(argv[2]))};
    settings.oneWayDelay = std::chrono::microseconds(std::stol(argv[3]) * 1000 / 2);
    startRelay(acceptor, settings);
    io.run();
  } catch (const std::exception& error) {
    std::cerr << "delay-relay: " << error.what() << std::endl;
    return 1;
  }
}
