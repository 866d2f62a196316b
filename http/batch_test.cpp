#include "http/batch.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <boost/asio/read.hpp>
#include <csignal>
#include <future>
#include <mutex>

#include "http/request.h"
#include "testing/batch_support.h"

using boost::asio::ip::tcp;

TEST(Batch, ReadsEveryFramingAndKeepsRequestOrder) {
  ScratchFolder scratch;
  std::mutex mutex;
  std::string received;
  ScriptedServer server([&](tcp::socket& socket, int) {
    std::string requests = readRequests(socket, 3);
    std::lock_guard<std::mutex> lock(mutex);
    received = requests;
    sendBytes(socket,
              "HTTP/1.1 200 OK\r\ncontent-length: 3\r\n\r\none"
              "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n2\r\ntw\r\n1\r\no\r\n0\r\n\r\n"
              "HTTP/1.1 200 OK\r\n\r\nthree, until the close");
  });
  std::vector<FetchResult> results = fetchWithin(10000, numbered(server, 3));
  for (const FetchResult& r : results) EXPECT_TRUE(r.status.ok()) << r.status.error();
  EXPECT_EQ(readFile("f0"), "one");
  EXPECT_EQ(readFile("f1"), "two");
  EXPECT_EQ(readFile("f2"), "three, until the close");
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(requestPaths(received), (std::vector<std::string>{"/f0", "/f1", "/f2"}));
  EXPECT_NE(received.find("Host: " + server.host() + "\r\n"), std::string::npos);
}

TEST(Batch, ErrorStatusStoresNothingAndRedirectsAreFollowed) {
  ScratchFolder scratch;
  ScriptedServer server([&](tcp::socket& socket, int) {
    answerEach(socket, [](const std::string& path) {
      if (path == "/f0")
        return std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
      if (path == "/f1")
        return std::string(
            "HTTP/1.1 302 Found\r\nLocation: /moved/f1\r\nContent-Length: 4\r\n\r\nmove");
      if (path == "/f2")
        return std::string("HTTP/1.1 301 Moved\r\nLocation: /f2\r\nContent-Length: 0\r\n\r\n");
      if (path == "/f4")
        return "HTTP/1.1 302 Found\r\nLocation: /" + std::string(9000, 'x') +
               "\r\nContent-Length: 0\r\n\r\n";
      if (path == "/f3")
        return std::string(
            "HTTP/1.1 302 Found\r\nLocation: http://u:secret@127.0.0.1:1/x\r\n"
            "Content-Length: 0\r\n\r\n");
      return okAnswer(bodyFor(path));
    });
  });
  std::vector<FetchResult> results = fetchWithin(10000, numbered(server, 5));
  EXPECT_FALSE(results[0].status.ok());
  EXPECT_EQ(results[0].status.error(), "HTTP 404 Not Found from " + server.url("/f0"));
  EXPECT_TRUE(results[1].status.ok()) << results[1].status.error();
  EXPECT_EQ(readFile("f1"), "body of /moved/f1");
  EXPECT_EQ(results[2].status.error(), "more than 5 redirects for " + server.url("/f2"));
  EXPECT_EQ(results[3].status.error(),
            "not fetching a URL with user information: \"http://u:***@127.0.0.1:1/x\"");
  EXPECT_EQ(results[4].status.error(),
            "a redirect to a URL of 9001 bytes, longer than 8 KiB, from " + server.url("/f4"));
  EXPECT_EQ(listFolder("."), std::vector<std::string>{"f1"});
}

TEST(Batch, FailedMiddleAnswerLeavesTheOthersStored) {
  ScratchFolder scratch;
  ScriptedServer server([&](tcp::socket& socket, int) {
    answerEach(socket, [](const std::string& path) {
      if (path == "/f1") return std::string("HTTP/1.1 503 Busy\r\nContent-Length: 4\r\n\r\nbusy");
      return okAnswer(bodyFor(path));
    });
  });
  std::vector<FetchResult> results = fetchWithin(10000, numbered(server, 3));
  EXPECT_TRUE(results[0].status.ok());
  EXPECT_EQ(results[1].status.error(), "HTTP 503 Busy from " + server.url("/f1"));
  EXPECT_TRUE(results[2].status.ok());
  EXPECT_EQ(listFolder("."), (std::vector<std::string>{"f0", "f2"}));
  EXPECT_EQ(server.connections(), 1);
}

TEST(Batch, ConnectionClosedAfterEachAnswerWithOrWithoutSayingSoIsReplacedUntilAllAreFetched) {
  for (bool announced : {false, true}) {
    ScratchFolder scratch;
    ScriptedServer server([&](tcp::socket& socket, int) {
      std::string pending;
      std::string path = requestPaths(readRequest(socket, pending)).at(0);
      sendBytes(socket, okAnswer(bodyFor(path), announced ? "Connection: close\r\n" : ""));
    });
    std::vector<FetchResult> results = fetchWithin(10000, numbered(server, 5));
    for (const FetchResult& r : results) EXPECT_TRUE(r.status.ok()) << r.status.error();
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(readFile("f" + std::to_string(i)), bodyFor("/f" + std::to_string(i)));
    EXPECT_EQ(server.connections(), 5) << announced;
  }
}

TEST(Batch, BodyCutByACloseOrAResetLeavesNoFileAndIsGivenUpAfterOneLoneRetry) {
  for (bool reset : {false, true}) {
    ScratchFolder scratch;
    ScriptedServer server([&](tcp::socket& socket, int) {
      std::string pending;
      std::string path = requestPaths(readRequest(socket, pending)).at(0);
      if (path != "/f1") return sendBytes(socket, okAnswer(bodyFor(path), "Connection: close\r\n"));
      sendBytes(socket, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly a part");
      if (!reset) return;
      socket.set_option(boost::asio::socket_base::linger(true, 0));  // close with a reset
      socket.close();
    });
    std::vector<FetchResult> results = fetchWithin(10000, numbered(server, 3));
    EXPECT_TRUE(results[0].status.ok() && results[2].status.ok()) << reset;
    if (!reset) {
      EXPECT_EQ(results[1].status.error(), server.host() +
                                               " closed the connection before the answer to " +
                                               server.url("/f1") + " was complete");
    }
    EXPECT_NE(results[1].status.error().find("before the answer to " + server.url("/f1") +
                                             " was complete"),
              std::string::npos)
        << results[1].status.error();
    EXPECT_EQ(listFolder("."), (std::vector<std::string>{"f0", "f2"}));
    EXPECT_EQ(server.connections(), 4) << reset;  // f0, f1 broken, f1 alone broken again, f2
  }
}

TEST(Batch, AServerThatClosesAfterSoManyAnswersGetsNoMoreInFlightThanThat) {
  ScratchFolder scratch;
  std::mutex mutex;
  std::vector<int> received;  // requests that reached each connection
  ScriptedServer server(closingAfter(100, mutex, received));
  std::vector<FetchResult> results = fetchWithin(10000, numbered(server, 250));
  for (const FetchResult& r : results) ASSERT_TRUE(r.status.ok()) << r.status.error();
  EXPECT_EQ(readFile("f249"), bodyFor("/f249"));
  EXPECT_EQ(server.connections(), 3);
  // The whole batch goes out at once; once the server has said it takes 100, no more than that.
  EXPECT_EQ(receivedOnce(mutex, received, 3), (std::vector<int>{250, 100, 50}));
}

TEST(Batch, EndsWhenTheLastAnswerIsInWhileTheServerKeepsTheConnection) {
  ScratchFolder scratch;
  ScriptedServer server([&](tcp::socket& socket, int) {
    readRequests(socket, 2);
    sendBytes(socket, okAnswer("a") + okAnswer("b"));
    waitForClose(socket);
  });
  // A wait for the server's close would run into the test's own time limit.
  std::vector<FetchResult> results = fetchWithin(600000, numbered(server, 2));
  EXPECT_TRUE(results[0].status.ok() && results[1].status.ok());
  EXPECT_EQ(readFile("f1"), "b");
}

TEST(Batch, SilentServerTimesOutOnceForTheWholeBatch) {
  ScratchFolder scratch;
  ScriptedServer server([&](tcp::socket& socket, int) { waitForClose(socket); });
  std::vector<FetchResult> results = fetchWithin(200, numbered(server, 3));
  for (const FetchResult& r : results)
    EXPECT_EQ(r.status.error(), "nothing arrived from " + server.host() + " for 0.2 s");
  EXPECT_EQ(server.connections(), 1);
  EXPECT_TRUE(listFolder(".").empty());
}

TEST(Batch, UnreachableHostAndUnsupportedUrlsFailWithoutStoringAnything) {
  ScratchFolder scratch;
  unsigned short port;
  {
    ScriptedServer closed([](tcp::socket&, int) {});
    port = closed.port();
  }
  std::string refused = "http://127.0.0.1:" + std::to_string(port) + "/x";
  std::string refusedTls = "https://127.0.0.1:" + std::to_string(port) + "/x";
  std::vector<FetchResult> results =
      fetchWithin(10000, {intoHere(refused, "a"), intoHere(refusedTls, "b"),
                          intoHere("ftp://h/x", "c"), intoHere("http://h\r\n/x", "d")});
  EXPECT_EQ(results[0].status.error(),
            "cannot connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused");
  EXPECT_EQ(results[1].status.error(), results[0].status.error());
  EXPECT_EQ(results[2].status.error(), "unsupported scheme \"ftp\" in ftp://h/x");
  EXPECT_EQ(results[3].status.error(), "not a valid host in http://h\r\n/x");
  EXPECT_TRUE(listFolder(".").empty());
}

TEST(Batch, PathBytesThatCannotStandInARequestLineAreEncoded) {
  ScratchFolder scratch;
  std::mutex mutex;
  std::string received;
  ScriptedServer server([&](tcp::socket& socket, int) {
    std::string requests = readRequests(socket, 1);
    {
      std::lock_guard<std::mutex> lock(mutex);
      received = requests;
    }
    sendBytes(socket, okAnswer("x"));
  });
  fetchWithin(10000, {intoHere(server.url("/a b\r\nX: y"), "f")});
  EXPECT_EQ(received.substr(0, received.find("\r\n")), "GET /a%20b%0D%0AX:%20y HTTP/1.1");
}

TEST(Batch, BodyLongerThanItsLengthIsCutAndTheNextFileAskedAgain) {
  ScratchFolder scratch;
  ScriptedServer server([&](tcp::socket& socket, int connection) {
    if (connection == 0) {
      readRequests(socket, 2);
      sendBytes(socket, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA" + okAnswer("one"));
      return;
    }
    answerEach(socket, [](const std::string& path) { return okAnswer(bodyFor(path)); });
  });
  std::vector<FetchResult> results = fetchWithin(10000, numbered(server, 2));
  EXPECT_TRUE(results[0].status.ok() && results[1].status.ok()) << results[1].status.error();
  EXPECT_EQ(readFile("f0"), "hello");
  EXPECT_EQ(readFile("f1"), bodyFor("/f1"));
  EXPECT_EQ(server.connections(), 2);
}

TEST(Batch, FullDiskNamesTheFileKeepsEarlierFilesAndLeavesNoPart) {
  ScratchFolder scratch;
  ScriptedServer server([&](tcp::socket& socket, int) {
    answerEach(socket, [](const std::string& path) {
      return okAnswer(path == "/f1" ? std::string(200 * 1024, 'x') : bodyFor(path));
    });
  });
  // Files may grow to 100 KiB only: a write beyond fails as on a full disk.
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limited = saved;
  limited.rlim_cur = 100 * 1024;
  signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &limited);
  std::string error;
  try {
    fetchWithin(10000, numbered(server, 3));
  } catch (const std::runtime_error& e) {
    error = e.what();
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(error, "f1: cannot write: File too large");
  EXPECT_EQ(listFolder("."), std::vector<std::string>{"f0"});
}

TEST(Batch, ProgressCountsEveryFileDoneAndEveryBodyByte) {
  ScratchFolder scratch;
  ScriptedServer server([&](tcp::socket& socket, int) {
    answerEach(socket, [](const std::string& path) {
      if (path == "/f1")
        return std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!");
      return okAnswer(bodyFor(path));
    });
  });
  std::vector<std::pair<std::size_t, std::uint64_t>> reports;
  std::vector<FetchRequest> requests = numbered(server, 3);
  requests.push_back(intoHere("ftp://h/x", "never"));
  fetchWithin(10000, requests, [&](const FetchStatus& status) {
    EXPECT_EQ(status.total, 4u);
    reports.emplace_back(status.done, status.bytes);
  });
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), (std::pair<std::size_t, std::uint64_t>{4, 2 * bodyFor("/f0").size()}));
  for (std::size_t i = 1; i < reports.size(); ++i) {
    EXPECT_GE(reports[i].first, reports[i - 1].first);
    EXPECT_GE(reports[i].second, reports[i - 1].second);
  }
}

TEST(Batch, HostTextWithAPortReachesIpv6Loopback) {
  ScratchFolder scratch;
  std::unique_ptr<ScriptedServer> server;
  try {
    server = std::make_unique<ScriptedServer>(
        [](tcp::socket& socket, int) {
          answerEach(socket, [](const std::string& path) { return okAnswer(bodyFor(path)); });
        },
        "::1");
  } catch (const std::exception&) {
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  ASSERT_EQ(server->host().substr(0, 6), "[::1]:");
  std::vector<FetchResult> results = fetchWithin(10000, numbered(*server, 2));
  EXPECT_TRUE(results[0].status.ok() && results[1].status.ok()) << results[0].status.error();
  EXPECT_EQ(readFile("f1"), bodyFor("/f1"));
}

TEST(Batch, AWarmConnectionTheServerClosedMeanwhileCostsNoLoneRetry) {
  ScratchFolder scratch;
  ScriptedServer server([&](tcp::socket& socket, int connection) {
    if (connection == 0) {  // answers the first call, then closes the idle connection
      std::string pending;
      std::string request = readRequest(socket, pending);
      return sendBytes(socket, okAnswer(bodyFor(requestPaths(request).at(0))));
    }
    std::string three = readRequests(socket, 3);  // all of them before any answer
    for (const std::string& path : requestPaths(three)) sendBytes(socket, okAnswer(bodyFor(path)));
  });
  HttpClient client(std::chrono::milliseconds(10000), 0);
  std::vector<FetchRequest> requests = numbered(server, 4);
  EXPECT_TRUE(fetchFiles(client, {requests[0]})[0].status.ok());
  // The second call finds the warm connection closed and goes on, pipelined, on a new one.
  for (const FetchResult& r : fetchFiles(client, {requests[1], requests[2], requests[3]}))
    EXPECT_TRUE(r.status.ok()) << r.status.error();
  EXPECT_EQ(readFile("f3"), bodyFor("/f3"));
  EXPECT_EQ(server.connections(), 2);
}

TEST(Batch, AConnectionOpenedAheadCarriesTheRequestsLater) {
  ScratchFolder scratch;
  ScriptedServer server([](tcp::socket& socket, int) {
    answerEach(socket, [](const std::string& path) { return okAnswer(bodyFor(path)); });
  });
  HttpClient client(std::chrono::milliseconds(10000), 0);
  client.openAhead(Origin{false, server.host()});
  // The connection is made while the caller does other things.
  for (int i = 0; i < 500 && server.connections() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(server.connections(), 1);
  for (const FetchResult& r : fetchFiles(client, numbered(server, 3)))
    EXPECT_TRUE(r.status.ok()) << r.status.error();
  EXPECT_EQ(readFile("f2"), bodyFor("/f2"));
  EXPECT_EQ(server.connections(), 1);
}

TEST(Batch, FetchesToOneOriginAtOnceShareTwoConnectionsWhetherTheServerKeepsThemOrNot) {
  for (const bool closesEach : {false, true}) {
    ScratchFolder scratch;
    ScriptedServer server(
        [closesEach](tcp::socket& socket, int) {
          // Late enough that the third fetch finds both connections in use, and then at once, so
          // that its answers arrive with the last of the connection's own.
          std::this_thread::sleep_for(std::chrono::milliseconds(30));
          answerEach(
              socket,
              [closesEach](const std::string& path) {
                return okAnswer(bodyFor(path), closesEach ? "Connection: close\r\n" : "");
              },
              closesEach ? 1 : 1 << 30);
        },
        "127.0.0.1", true);
    HttpClient client(std::chrono::milliseconds(10000), 0);
    const std::size_t each = closesEach ? 10 : 100;
    const std::vector<FetchRequest> requests = numbered(server, static_cast<int>(3 * each));
    std::vector<std::future<std::vector<FetchResult>>> fetches;
    for (std::size_t f = 0; f < 3; ++f)
      fetches.push_back(std::async(std::launch::async, [&client, &requests, each, f] {
        return fetchFiles(client, {requests.begin() + each * f, requests.begin() + each * (f + 1)});
      }));
    for (auto& fetch : fetches)
      for (const FetchResult& r : fetch.get()) EXPECT_TRUE(r.status.ok()) << r.status.error();
    for (std::size_t i = 0; i < 3 * each; ++i)
      ASSERT_EQ(readFile("f" + std::to_string(i)), bodyFor("/f" + std::to_string(i))) << closesEach;
    // A third connection would not be kept; one closed makes room for the next.
    EXPECT_EQ(server.connections(), closesEach ? 30 : 2);
  }
}

TEST(Batch, AClientThatGoesDoesNotWaitForAHandshakeStillUnderWayAhead) {
  std::promise<void> testOver;
  std::shared_future<void> over = testOver.get_future().share();
  // Takes the connection and never answers the TLS handshake.
  ScriptedServer server([over](tcp::socket&, int) { over.wait(); });
  const auto start = std::chrono::steady_clock::now();
  {
    HttpClient client(std::chrono::seconds(120), 0);
    client.openAhead(Origin{true, server.host()});
    for (int i = 0; i < 500 && server.connections() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(server.connections(), 1);
  }
  // Far below the 120 s the handshake would have been given.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  testOver.set_value();
}

TEST(Batch, AServersLimitCountsTheAnswersAWarmConnectionCarriedForAnEarlierCall) {
  ScratchFolder scratch;
  std::mutex mutex;
  std::vector<int> received;
  ScriptedServer server(closingAfter(10, mutex, received));
  {
    HttpClient client(std::chrono::milliseconds(2000), 0);
    std::vector<FetchRequest> requests = numbered(server, 33);
    std::vector<FetchRequest> first(requests.begin(), requests.begin() + 3);
    std::vector<FetchRequest> rest(requests.begin() + 3, requests.end());
    for (const FetchResult& r : fetchFiles(client, first))
      EXPECT_TRUE(r.status.ok()) << r.status.error();
    for (const FetchResult& r : fetchFiles(client, rest))
      EXPECT_TRUE(r.status.ok()) << r.status.error();
    EXPECT_EQ(readFile("f32"), bodyFor("/f32"));
  }  // the last, warm connection closes here
  // The warm connection took 3 + 30 requests and answered 10; then 10, 10 and 3 went.
  EXPECT_EQ(receivedOnce(mutex, received, 4), (std::vector<int>{33, 10, 10, 3}));
}

namespace {

// A call to `path` on the server with the body "n=<path>", seeing up to 10 bytes of a failed body.
FetchRequest callTo(const ScriptedServer& server, const std::string& path, bool alone,
                    const std::shared_ptr<const FetchHooks>& hooks) {
  auto call = std::make_shared<RequestCall>();
  call->host = "service.test";
  call->headers = "Content-Type: text/plain\r\n";
  call->body = "n=" + path;
  call->alone = alone;
  auto group = std::make_shared<FetchGroup>();
  group->folder = openFolder(".");
  group->call = std::move(call);
  group->hooks = hooks;
  return FetchRequest(std::move(group), server.url(path), path.substr(1));
}

}  // namespace

TEST(Batch, ACallGoesWithItsBodyIsNotRedirectedAndAFailedAnswersBodyReachesItsHookBounded) {
  for (bool alone : {false, true}) {
    ScratchFolder scratch;
    std::mutex mutex;
    std::vector<std::string> received;  // "<connection> <request>"
    ScriptedServer server([&](tcp::socket& socket, int connection) {
      std::string pending;
      for (std::string request; !(request = readRequest(socket, pending)).empty();) {
        const std::string path = requestPaths(request).at(0);
        {
          std::lock_guard<std::mutex> lock(mutex);
          received.push_back(std::to_string(connection) + " " + request);
        }
        if (path == "/moved")
          sendBytes(socket, "HTTP/1.1 302 Found\r\nLocation: /f\r\nContent-Length: 0\r\n\r\n");
        else if (path == "/fails")
          sendBytes(socket,
                    "HTTP/1.1 500 Oops\r\nContent-Length: 25\r\n\r\nthe reason, then the rest");
        else
          sendBytes(socket, okAnswer(bodyFor(path)));
      }
    });
    auto hooks = std::make_shared<FetchHooks>();
    std::vector<std::string> seen;  // what the failed hook saw
    hooks->failed = [&seen](std::size_t, const std::string& body) {
      seen.push_back(body);
      return body == "the reason" ? "said so" : "";
    };
    hooks->failedBodyBytes = 10;
    const std::vector<FetchResult> results = fetchWithin(
        10000, {callTo(server, "/moved", alone, hooks), callTo(server, "/fails", alone, hooks),
                intoHere(server.url("/f"), "f")});
    EXPECT_EQ(results[0].status.error(), "HTTP 302 Found from " + server.url("/moved")) << alone;
    EXPECT_EQ(results[1].status.error(), "HTTP 500 Oops from " + server.url("/fails") + ": said so")
        << alone;
    EXPECT_TRUE(results[2].status.ok()) << results[2].status.error();
    EXPECT_EQ(seen, (std::vector<std::string>{"", "the reason"})) << alone;
    // Pipelined on one connection, or each call on a connection of its own and the GET on another.
    const std::string one = alone ? "1 " : "0 ", two = alone ? "2 " : "0 ";
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(received, (std::vector<std::string>{
                            "0 POST /moved HTTP/1.1\r\nHost: service.test\r\nContent-Type: "
                            "text/plain\r\nContent-Length: 8\r\n\r\nn=/moved",
                            one + "POST /fails HTTP/1.1\r\nHost: service.test\r\nContent-Type: "
                                  "text/plain\r\nContent-Length: 8\r\n\r\nn=/fails",
                            two + buildGetRequest("/f", server.host())}))
        << alone;
  }
}

TEST(Batch, FilesThatFailAlikeShareOneFailureAndEachLineNamesTheUrlThatFailed) {
  ScratchFolder scratch;
  ScriptedServer server([&](tcp::socket& socket, int) {
    answerEach(socket, [](const std::string& path) {
      if (path == "/r")
        return std::string("HTTP/1.1 302 Found\r\nLocation: /gone9\r\nContent-Length: 0\r\n\r\n");
      return std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    });
  });
  auto group = std::make_shared<FetchGroup>();
  group->urlBase = server.url("/");
  group->folder = openFolder(".");
  std::vector<FetchRequest> requests;
  for (const char* rest : {"gone0", "gone1", "gone2", "r"})
    requests.emplace_back(group, rest, rest);
  HttpClient client{std::chrono::milliseconds(10000), 0};
  const std::vector<FetchOutcome> outcomes = fetchFileOutcomes(client, requests);
  ASSERT_EQ(outcomes.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(outcomes[i].failure);
    EXPECT_EQ(outcomes[i].failure, outcomes[0].failure);  // one for all three
    EXPECT_EQ(failureLine(*outcomes[i].failure, requests[i]),
              "HTTP 404 Not Found from " + server.url("/gone" + std::to_string(i)));
  }
  // The redirected request failed at the URL it was sent to, not at its own.
  ASSERT_TRUE(outcomes[3].failure);
  EXPECT_EQ(failureLine(*outcomes[3].failure, requests[3]),
            "HTTP 404 Not Found from " + server.url("/gone9"));
  EXPECT_EQ(outcomes[3].failure->httpStatus, 404);
  EXPECT_TRUE(listFolder(".").empty());
}
