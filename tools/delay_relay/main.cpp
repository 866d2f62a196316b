// delay-relay: forwards connections on ADDRESS:LISTEN_PORT (ADDRESS 127.0.0.1 unless given, any
// loopback address) to 127.0.0.1:TARGET_PORT, holding every chunk for half of ROUND_TRIP_MS in
// each direction; with --handshake a new connection also costs a round trip before its first
// byte, with --slow-start each direction sends at most its congestion window per round trip;
// with --record DIR every connection's bytes are written down in DIR (see RelaySettings).
//   delay-relay LISTEN_PORT TARGET_PORT ROUND_TRIP_MS [--handshake] [--slow-start] [--listen A]
//               [--record DIR]
#include <iostream>
#include <string>

#include "tools/delay_relay/relay.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: delay-relay LISTEN_PORT TARGET_PORT ROUND_TRIP_MS [--handshake] "
                 "[--slow-start] [--listen A] [--record DIR]"
              << std::endl;
    return 2;
  }
  try {
    RelaySettings settings;
    std::string listen = "127.0.0.1";
    for (int i = 4; i < argc; ++i) {
      const std::string option = argv[i];
      if (option == "--handshake") {
        settings.chargeHandshake = true;
      } else if (option == "--slow-start") {
        settings.slowStart = true;
      } else if (option == "--listen" && i + 1 < argc) {
        listen = argv[++i];
      } else if (option == "--record" && i + 1 < argc) {
        settings.recordFolder = argv[++i];
      } else {
        std::cerr << "delay-relay: unknown option " << option << std::endl;
        return 2;
      }
    }
    boost::asio::io_context io;
    auto loopback = boost::asio::ip::make_address("127.0.0.1");
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address(listen),
                                                 static_cast<unsigned short>(std::stoul(argv[1]))});
    settings.target = {loopback, static_cast<unsigned short>(std::stoul(argv[2]))};
    settings.oneWayDelay = std::chrono::microseconds(std::stol(argv[3]) * 1000 / 2);
    startRelay(acceptor, settings);
    io.run();
  } catch (const std::exception& error) {
    std::cerr << "delay-relay: " << error.what() << std::endl;
    return 1;
  }
}
