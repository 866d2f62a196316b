#include "tools/delay_relay/relay.h"

#include <gtest/gtest.h>

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <thread>

#include "testing/test_support.h"

using boost::asio::ip::tcp;

TEST(DelayRelay, BytesArriveIntactAndNoEarlierThanTheRoundTrip) {
  // The target echoes everything back.
  ScriptedServer echo([](tcp::socket& socket, int) {
    char buffer[8192];
    boost::system::error_code error;
    for (;;) {
      std::size_t n = socket.read_some(boost::asio::buffer(buffer), error);
      if (error) return;
      boost::asio::write(socket, boost::asio::buffer(buffer, n), error);
    }
  });
  boost::asio::io_context relayIo;
  tcp::acceptor acceptor(relayIo, {boost::asio::ip::make_address("127.0.0.1"), 0});
  RelaySettings settings;
  settings.target = {boost::asio::ip::make_address("127.0.0.1"), echo.port()};
  settings.oneWayDelay = std::chrono::milliseconds(50);
  startRelay(acceptor, settings);
  std::thread relay([&] { relayIo.run(); });

  std::string sent(1 << 20, '\0');
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7919 % 251);
  boost::asio::io_context io;
  tcp::socket client(io);
  client.connect(acceptor.local_endpoint());
  auto start = std::chrono::steady_clock::now();
  std::thread writer([&] { boost::asio::write(client, boost::asio::buffer(sent)); });
  std::string received(sent.size(), '\0');
  char first;
  boost::asio::read(client, boost::asio::buffer(&first, 1));
  auto firstByte = std::chrono::steady_clock::now() - start;
  received[0] = first;
  boost::asio::read(client, boost::asio::buffer(&received[1], received.size() - 1));
  writer.join();

  EXPECT_GE(firstByte, std::chrono::milliseconds(100));
  EXPECT_TRUE(received == sent);
  relayIo.stop();
  relay.join();
}
