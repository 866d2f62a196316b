#include "tools/delay_relay/relay.h"

#include <gtest/gtest.h>

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <thread>

#include "base/folder.h"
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

namespace {

// A relay on its own thread in front of a server that answers each line it reads with `size`
// bytes, and the time a client waits for each of two such answers on one connection.
struct TimedAnswers {
  std::chrono::steady_clock::duration firstByte{}, first{}, second{};
};

TimedAnswers timeTwoAnswers(const RelaySettings& base, std::size_t size) {
  ScriptedServer server([size](tcp::socket& socket, int) {
    const std::string answer(size, 'x');
    char byte;
    boost::system::error_code error;
    for (int answered = 0; answered < 2 && !error;) {
      socket.read_some(boost::asio::buffer(&byte, 1), error);
      if (!error && byte == '\n') {
        boost::asio::write(socket, boost::asio::buffer(answer), error);
        ++answered;
      }
    }
  });
  boost::asio::io_context relayIo;
  tcp::acceptor acceptor(relayIo, {boost::asio::ip::make_address("127.0.0.1"), 0});
  RelaySettings settings = base;
  settings.target = {boost::asio::ip::make_address("127.0.0.1"), server.port()};
  startRelay(acceptor, settings);
  std::thread relay([&] { relayIo.run(); });

  TimedAnswers times;
  boost::asio::io_context io;
  tcp::socket client(io);
  // The first answer is timed from before the connection: the relay charges its handshake from
  // its own connection to the server, which may be made before connect() has returned here.
  auto start = std::chrono::steady_clock::now();
  client.connect(acceptor.local_endpoint());
  std::string received(size, '\0');
  for (auto* took : {&times.first, &times.second}) {
    boost::asio::write(client, boost::asio::buffer("\n", 1));
    boost::asio::read(client, boost::asio::buffer(&received[0], 1));
    if (took == &times.first) times.firstByte = std::chrono::steady_clock::now() - start;
    boost::asio::read(client, boost::asio::buffer(&received[1], size - 1));
    *took = std::chrono::steady_clock::now() - start;
    start = std::chrono::steady_clock::now();
  }
  relayIo.stop();
  relay.join();
  return times;
}

}  // namespace

TEST(DelayRelay, ANewConnectionCostsItsHandshakeFirst) {
  RelaySettings settings;
  settings.oneWayDelay = std::chrono::milliseconds(40);  // 80 ms round trip
  settings.chargeHandshake = true;
  TimedAnswers times = timeTwoAnswers(settings, 100);
  EXPECT_GE(times.firstByte, std::chrono::milliseconds(160));  // handshake, then request/answer
  EXPECT_GE(times.second, std::chrono::milliseconds(80));
}

TEST(DelayRelay, SlowStartTakesItsRoundsOnAFreshConnectionAndNotOnAWarmOne) {
  RelaySettings settings;
  settings.oneWayDelay = std::chrono::milliseconds(20);  // 40 ms round trip
  settings.slowStart = true;
  // 1 MB from a first window of 14,600 bytes doubling each round: 7 rounds.
  TimedAnswers times = timeTwoAnswers(settings, 1 << 20);
  EXPECT_GE(times.first, std::chrono::milliseconds(7 * 40));
  EXPECT_GE(times.second, std::chrono::milliseconds(40));
  EXPECT_LT(times.second * 2, times.first);  // the window has grown: about one round trip
}

TEST(DelayRelay, RecordsEachConnectionsBytesAndHalfCloses) {
  ScratchFolder scratch;
  makeDirectory("rec");
  // The target answers "pong" once the client has finished sending, then closes.
  ScriptedServer target([](tcp::socket& socket, int) {
    char buffer[64];
    boost::system::error_code error;
    while (!error) socket.read_some(boost::asio::buffer(buffer), error);
    boost::asio::write(socket, boost::asio::buffer(std::string("pong")), error);
  });
  boost::asio::io_context relayIo;
  tcp::acceptor acceptor(relayIo, {boost::asio::ip::make_address("127.0.0.1"), 0});
  RelaySettings settings;
  settings.target = {boost::asio::ip::make_address("127.0.0.1"), target.port()};
  settings.recordFolder = "rec";
  startRelay(acceptor, settings);
  std::thread relay([&] { relayIo.run(); });

  boost::asio::io_context io;
  tcp::socket client(io);
  client.connect(acceptor.local_endpoint());
  boost::asio::write(client, boost::asio::buffer(std::string("ping")));
  client.shutdown(tcp::socket::shutdown_send);
  std::string answer(4, '\0');
  boost::asio::read(client, boost::asio::buffer(answer));
  char more;
  boost::system::error_code end;
  boost::asio::read(client, boost::asio::buffer(&more, 1), end);  // the target's close
  relayIo.stop();
  relay.join();

  EXPECT_EQ(answer, "pong");
  EXPECT_EQ(readFile("rec/1.up"), "ping");
  EXPECT_EQ(readFile("rec/1.down"), "pong");
  std::string ends = readFile("rec/ends");
  EXPECT_TRUE(ends == "1 up\n1 down\n" || ends == "1 down\n1 up\n") << ends;
}
