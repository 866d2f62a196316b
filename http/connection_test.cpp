#include "http/connection.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"

TEST(Connection, RequestsGoOutWithoutWaitingForAcknowledgements) {
  ScriptedServer server([](boost::asio::ip::tcp::socket& socket, int) { readRequests(socket, 1); });
  boost::asio::io_context io;
  Connection connection = openConnection(io, server.host(), std::chrono::milliseconds(10000));
  boost::asio::ip::tcp::no_delay noDelay;
  connection.socket->get_option(noDelay);
  EXPECT_TRUE(noDelay.value());
  closeConnection(connection);
}
