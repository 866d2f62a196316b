// The client's tap against scripted servers: each exchange as the bytes crossed the wire.
#include "http/exchange_tap.h"

#include <gtest/gtest.h>

#include <mutex>

#include "http/request.h"
#include "testing/batch_support.h"

namespace {

using boost::asio::ip::tcp;

// The exchanges a client told, in the order told.
struct Tapped {
  // Guards the list, since exchanges may be told from several threads at once.
  std::mutex mutex;
  std::vector<TappedExchange> exchanges;
  // The callable keeps a pointer to this object, which must therefore outlive every exchange the
  // client makes with it.
  ExchangeTap tap() {
    return [this](TappedExchange&& exchange) {
      std::lock_guard<std::mutex> lock(mutex);
      exchanges.push_back(std::move(exchange));
    };
  }
};

// The tap left in the client points at the local `tapped`, so a client is used for one call of
// this and makes no exchange afterwards.
std::vector<TappedExchange> fetchTapped(HttpClient& client,
                                        const std::vector<FetchRequest>& requests) {
  Tapped tapped;
  client.tapExchanges(tapped.tap());
  fetchFiles(client, requests);
  // Taken without the lock, which relies on every exchange having been told by the time fetchFiles
  // returns.
  return std::move(tapped.exchanges);
}

}  // namespace

TEST(ExchangeTap, EveryExchangeIsToldAsItCrossedTheWireCutWhereTheParserCutIt) {
  ScratchFolder scratch;
  // Pipelined answers sent in one write, framed three ways; the last gzip-coded, which the tap
  // keeps coded, with an interim answer before it.
  const std::vector<std::string> answers = {
      okAnswer("first"),
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nsec\r\n3\r\nond\r\n0\r\n\r\n",
      "HTTP/1.1 100 Continue\r\n\r\n" + okAnswer(compressed("third"), "Content-Encoding: gzip\r\n"),
  };
  const std::string callAnswer = okAnswer("<answer/>");
  std::mutex mutex;
  std::vector<std::string> received;
  ScriptedServer server([&](tcp::socket& socket, int connection) {
    std::string pending;
    // The call has a connection to itself and comes first, so connection 0 carries one request and
    // the next one the three GETs.
    const int count = connection == 0 ? 1 : 3;
    std::vector<std::string> requests;
    // All requests are read before any answer is sent, so the client has to send its three GETs
    // ahead; one that waited for the first answer would run into its time-out.
    for (int i = 0; i < count; ++i) requests.push_back(readRequest(socket, pending));
    {
      std::lock_guard<std::mutex> lock(mutex);
      received.insert(received.end(), requests.begin(), requests.end());
    }
    sendBytes(socket, connection == 0 ? callAnswer : answers[0] + answers[1] + answers[2]);
    waitForClose(socket);
  });
  std::vector<FetchRequest> requests = numbered(server, 3);
  auto calling = std::make_shared<FetchGroup>();
  calling->folder = openFolder(".");
  // The last field is `alone`, which keeps the call off the connection the GETs share.
  calling->call = std::make_shared<RequestCall>(
      RequestCall{"POST", "service.test", "Content-Type: text/xml\r\n", "<call/>", true});
  // Put in front so that requests, received bytes, expected answers and told exchanges line up by
  // index below.
  requests.insert(requests.begin(), FetchRequest(calling, server.url("/service"), "call"));
  HttpClient client(std::chrono::milliseconds(5000), 0);
  const auto before = std::chrono::system_clock::now();
  const std::vector<TappedExchange> exchanges = fetchTapped(client, requests);
  const auto after = std::chrono::system_clock::now();
  // Five status lines cross the wire but four exchanges are told: the interim 100 belongs to the
  // answer that follows it.
  ASSERT_EQ(exchanges.size(), 4u);
  ASSERT_EQ(received.size(), 4u);
  const std::vector<std::string> expected = {callAnswer, answers[0], answers[1], answers[2]};
  for (std::size_t i = 0; i < exchanges.size(); ++i) {
    const TappedExchange& exchange = exchanges[i];
    EXPECT_EQ(exchange.request, received[i]) << i;
    EXPECT_EQ(exchange.response, expected[i]) << i;
    EXPECT_EQ(exchange.targetUri, requests[i].url());
    EXPECT_EQ(exchange.peerAddress, "127.0.0.1");
    EXPECT_EQ(exchange.cut, AnswerCut::none);
    EXPECT_TRUE(exchange.time >= before && exchange.time <= after) << i;
  }
  // The call's body is part of the recorded request, straight after the blank line that ends its
  // headers.
  EXPECT_NE(exchanges[0].request.find("\r\n\r\n<call/>"), std::string::npos);
  EXPECT_EQ(readFile("f2"), "third");  // decoded on disk, coded in the record
}

TEST(ExchangeTap, AnAnswerThatFailedIsToldAsFarAsItCameAndWhy) {
  // Announces 100 bytes; the cases built on it send 11, so the answer stays unfinished and only
  // the way it stops differs.
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
  struct Case {
    const char* name;
    std::string sent;  // then the server closes, or with `stall` waits for the client to
    bool stall;
    std::uint64_t maxBytes;
    // With a cap of 10, an announced length of 64 is refused at the head, so no body byte is told.
    // A chunked body announces no total, so the chunk that passed the cap (0x40 = 64 bytes) is in
    // the record. An unreadable length ends the answer after its head, leaving out "rest".
    std::string told;
    AnswerCut cut;
  } cases[] = {
      {"closed", head + "forty bytes", false, 0, head + "forty bytes", AnswerCut::disconnect},
      {"silent", head + "forty bytes", true, 0, head + "forty bytes", AnswerCut::time},
      {"over its cap", okAnswer(std::string(64, 'x')), true, 10,
       "HTTP/1.1 200 OK\r\nContent-Length: 64\r\n\r\n", AnswerCut::length},
      {"chunked past its cap",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n40\r\n" + std::string(64, 'x'), true,
       10, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n40\r\n" + std::string(64, 'x'),
       AnswerCut::length},
      {"framing lost", "HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\nrest", true, 0,
       "HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\n", AnswerCut::unspecified},
  };
  for (const Case& c : cases) {
    ScratchFolder scratch;
    ScriptedServer server([&](tcp::socket& socket, int) {
      std::string pending;
      readRequest(socket, pending);
      sendBytes(socket, c.sent);
      // Holding the connection open leaves the ending to the client, by its time-out or by its
      // refusal; a server closing here could make the cut look like a disconnect.
      if (c.stall) waitForClose(socket);
    });
    auto group = std::make_shared<FetchGroup>();
    group->folder = openFolder(".");
    group->maxBytes = c.maxBytes;
    const std::vector<FetchRequest> requests = {FetchRequest(group, server.url("/f0"), "f0")};
    // The silent case lasts until this time-out, so it is kept short.
    HttpClient client(std::chrono::milliseconds(300), 0);
    const std::vector<TappedExchange> exchanges = fetchTapped(client, requests);
    // Without this the loop below would pass on an empty list, having checked nothing.
    ASSERT_FALSE(exchanges.empty()) << c.name;
    for (const TappedExchange& exchange : exchanges) {  // each try of the file alike
      EXPECT_EQ(exchange.response, c.told) << c.name;
      EXPECT_EQ(exchange.cut, c.cut) << c.name;
    }
  }
}

TEST(ExchangeTap, ThroughAnHttpProxyTheOriginsExchangeIsToldAndNotTheProxysOwnAnswer) {
  ScratchFolder scratch;
  std::mutex mutex;
  std::string received;
  ScriptedServer proxy([&](tcp::socket& socket, int) {
    std::string pending;
    // Serves requests until readRequest returns an empty string, so both may come over one
    // connection or each over its own.
    for (std::string request; !(request = readRequest(socket, pending)).empty();) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        received += request;
      }
      // The proxy answers for itself on this path and for the origin on the other, which gives one
      // exchange of each sort in a single run.
      const bool denied = request.find("/denied") != std::string::npos;
      sendBytes(socket, denied ? "HTTP/1.1 407 Proxy Authentication Required\r\n"
                                 "Content-Length: 0\r\n\r\n"
                               : okAnswer("from the origin"));
    }
  });
  ProxySettings proxies;
  proxies.http = ProxyServer{proxy.host(), "Basic dTpw", "http://" + proxy.host(), "http_proxy"};
  HttpClient client(std::chrono::milliseconds(5000), 0, proxies, "Agent/1");
  // The client connects to the proxy alone, so origin.test need not exist.
  const std::vector<FetchRequest> requests = {intoHere("http://origin.test/denied", "denied"),
                                              intoHere("http://origin.test/a%20b", "ok")};
  const std::vector<TappedExchange> exchanges = fetchTapped(client, requests);
  // Two requests were answered, but the 407 is the proxy's own word and no exchange with the
  // origin.
  ASSERT_EQ(exchanges.size(), 1u);
  // Compared as a whole, so an absolute URL in the request line or a leftover proxy header would
  // fail it; "%20" must also stay as it was written.
  EXPECT_EQ(exchanges[0].request,
            buildGetRequest("/a%20b", "origin.test", "User-Agent: Agent/1\r\n"));
  EXPECT_EQ(exchanges[0].response, okAnswer("from the origin"));
  EXPECT_EQ(exchanges[0].targetUri, "http://origin.test/a%20b");
  // What went to the proxy was in absolute form, with its authorization.
  EXPECT_NE(received.find("GET http://origin.test/a%20b HTTP/1.1\r\n"), std::string::npos);
  EXPECT_NE(received.find("Proxy-Authorization: Basic dTpw\r\n"), std::string::npos);
}
