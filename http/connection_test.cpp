/*
 * Checks on a live socket that openConnection turns on TCP_NODELAY, so a small request leaves at
 * once even while earlier bytes are unacknowledged.
 */
#include "http/connection.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "http/url.h"
#include "testing/test_support.h"

TEST(Connection, RequestsGoOutWithoutWaitingForAcknowledgements) {
  ScriptedServer server([](boost::asio::ip::tcp::socket& socket, int) { readRequests(socket, 1); });
  Connection connection =
      openConnection(std::make_shared<boost::asio::io_context>(), Origin{false, server.host()},
                     std::chrono::milliseconds(10000));
  // Starts at the failing value, so only the kernel's answer can pass.
  int noDelay = 0;
  socklen_t size = sizeof noDelay;
  ASSERT_EQ(getsockopt(connection.nativeSocket(), IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
  EXPECT_NE(noDelay, 0);
}
