// The batch against servers that drop connections, answer twice, trickle or stall.
#include <gtest/gtest.h>

#include <boost/asio/write.hpp>
#include <mutex>

#include "testing/batch_support.h"

namespace {

using boost::asio::ip::tcp;

// Answers the next request read from the socket; false when the client stopped sending.
bool answerNext(tcp::socket& socket, std::string& pending) {
  std::string request = readRequest(socket, pending);
  if (request.empty()) return false;
  sendBytes(socket, okAnswer(bodyFor(requestPaths(request).at(0))));
  return true;
}

}  // namespace

TEST(BatchAgainstMisbehavingServers, PipeliningResumesOnceTheLoneRequestIsAnswered) {
  ScratchFolder scratch;
  std::mutex mutex;
  std::vector<bool> pipelined;  // per later connection: a second request came before its answer
  ScriptedServer server([&](tcp::socket& socket, int connection) {
    std::string pending;
    int answered = 0;
    if (connection > 0) {
      if (!answerNext(socket, pending)) return;  // the lone request
      ++answered;
      std::string two = readRequest(socket, pending);
      two += readRequest(socket, pending);  // both must come before either is answered
      {
        std::lock_guard<std::mutex> lock(mutex);
        pipelined.push_back(requestPaths(two).size() == 2);
      }
      for (const std::string& path : requestPaths(two)) sendBytes(socket, okAnswer(bodyFor(path)));
      answered += 2;
    }
    // Then drop the connection without a word after 20 answers.
    while (answered < 20 && answerNext(socket, pending)) ++answered;
  });
  std::vector<FetchResult> results = fetchWithin(2000, numbered(server, 100));
  for (const FetchResult& r : results) ASSERT_TRUE(r.status.ok()) << r.status.error();
  EXPECT_EQ(readFile("f99"), bodyFor("/f99"));
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(pipelined.size(), 4u);
  for (bool p : pipelined) EXPECT_TRUE(p);
}

TEST(BatchAgainstMisbehavingServers, AnAnswerNobodyAskedForStoresNothingAndEndsTheConnection) {
  ScratchFolder scratch;
  ScriptedServer server([&](tcp::socket& socket, int connection) {
    std::string pending;
    if (connection == 0) return (void)readRequest(socket, pending);  // drops it unanswered
    if (connection == 1) {
      std::string path = requestPaths(readRequest(socket, pending)).at(0);
      sendBytes(socket, okAnswer(bodyFor(path)) + okAnswer(bodyFor(path)));  // twice
      return;
    }
    while (answerNext(socket, pending)) {
    }
  });
  std::vector<FetchResult> results = fetchWithin(10000, numbered(server, 3));
  for (const FetchResult& r : results) EXPECT_TRUE(r.status.ok()) << r.status.error();
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(readFile("f" + std::to_string(i)), bodyFor("/f" + std::to_string(i)));
  EXPECT_EQ(server.connections(), 3);
}

TEST(BatchAgainstMisbehavingServers, TricklingOrStallingHostIsGivenUpAfterTwoTimeOuts) {
  struct Case {
    const char* name;
    int pauseMilliseconds;  // between single bytes; 0: one byte, then nothing
  } cases[] = {{"trickle", 50}, {"stall", 0}};
  for (const Case& c : cases) {
    ScratchFolder scratch;
    ScriptedServer server([&](tcp::socket& socket, int) {
      std::string pending;
      readRequest(socket, pending);
      const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
      boost::system::error_code error;
      if (c.pauseMilliseconds == 0) {
        boost::asio::write(socket, boost::asio::buffer(head.data(), 1), error);
        return waitForClose(socket);  // until the client gives up
      }
      for (std::size_t i = 0; !error; ++i) {  // until the client has gone
        char byte = i < head.size() ? head[i] : 'x';
        boost::asio::write(socket, boost::asio::buffer(&byte, 1), error);
        std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMilliseconds));
      }
    });
    std::vector<FetchResult> results = fetchWithin(300, numbered(server, 5));
    for (const FetchResult& r : results)
      EXPECT_EQ(r.status.error(), "less than 1 KiB arrived from " + server.host() + " in 0.3 s")
          << c.name;
    EXPECT_EQ(server.connections(), 2) << c.name;
    EXPECT_TRUE(listFolder(".").empty()) << c.name;
  }
}

TEST(BatchAgainstMisbehavingServers, AnswerOverItsLimitIsRefusedAndTheRestGoOn) {
  ScratchFolder scratch;
  const std::string bomb = compressed(std::string(10 << 20, 'x'));  // 10 MiB from about 10 KiB
  ScriptedServer server([&](tcp::socket& socket, int) {
    std::string pending;
    for (std::string request; !(request = readRequest(socket, pending)).empty();) {
      const std::string path = requestPaths(request).at(0);
      if (path == "/f2") {
        // A chunked body without end: only the cap ends it.
        sendBytes(socket, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        boost::system::error_code error;
        const std::string chunk = "1000\r\n" + std::string(4096, 'y') + "\r\n";
        while (!error) boost::asio::write(socket, boost::asio::buffer(chunk), error);
        return;
      }
      sendBytes(socket, path == "/f0"   ? okAnswer(std::string(100000, 'x'))
                        : path == "/f3" ? okAnswer(bomb, "Content-Encoding: gzip\r\n")
                                        : okAnswer(bodyFor(path)));
    }
  });
  auto small = std::make_shared<FetchGroup>(), large = std::make_shared<FetchGroup>();
  small->folder = large->folder = openFolder(".");
  small->maxBytes = 1024 * 1024 / 64;
  large->maxBytes = 1024 * 1024;
  std::vector<FetchRequest> requests;
  for (int i = 0; i < 4; ++i)
    requests.emplace_back(i == 1 ? large : small, server.url("/f" + std::to_string(i)),
                          "f" + std::to_string(i));
  std::vector<FetchResult> results = fetchWithin(10000, requests);
  for (int i : {0, 2, 3})
    EXPECT_EQ(results[i].status.error(), "the answer from " + server.url("/f" + std::to_string(i)) +
                                             " is larger than 16384 bytes");
  EXPECT_TRUE(results[1].status.ok()) << results[1].status.error();
  EXPECT_EQ(listFolder("."), std::vector<std::string>{"f1"});
}

TEST(BatchAgainstMisbehavingServers, SchemesInAnyCaseAndRedirectsToOtherSchemes) {
  ScratchFolder scratch;
  std::string self;
  ScriptedServer server([&](tcp::socket& socket, int) {
    answerEach(socket, [&](const std::string& path) {
      if (path == "/up")
        return "HTTP/1.1 302 Found\r\nLocation: HTTP://" + self +
               "/moved\r\nContent-Length: 0\r\n\r\n";
      if (path == "/file")
        return std::string(
            "HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\n\r\n");
      return okAnswer(bodyFor(path));
    });
  });
  self = server.host();
  std::vector<FetchResult> results = fetchWithin(
      10000, {intoHere("HTTP://" + self + "/a#fragment", "a"),
              intoHere("Http://" + self + "/up", "b"), intoHere(server.url("/file"), "c")});
  EXPECT_TRUE(results[0].status.ok()) << results[0].status.error();
  EXPECT_EQ(readFile("a"), bodyFor("/a"));  // the fragment is never sent
  EXPECT_EQ(readFile("b"), bodyFor("/moved"));
  EXPECT_EQ(results[2].status.error(), "unsupported scheme \"file\" in file:///etc/passwd");
  EXPECT_EQ(listFolder("."), (std::vector<std::string>{"a", "b"}));
}
