// Transient answers and connections are asked for again within the call.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>

#include "testing/batch_support.h"

using boost::asio::ip::tcp;

namespace {

// A server that answers each path from a script of answers, the last one repeated, and counts
// the requests per path.
struct ScriptedAnswers {
  explicit ScriptedAnswers(std::map<std::string, std::vector<std::string>> script)
      : script(std::move(script)), server([this](tcp::socket& socket, int) {
          answerEach(socket, [this](const std::string& path) {
            std::lock_guard<std::mutex> lock(mutex);
            std::vector<std::string>& answers = this->script[path];
            std::size_t n = asked[path]++;
            return answers.empty() ? okAnswer(bodyFor(path))
                                   : answers[std::min(n, answers.size() - 1)];
          });
        }) {}
  int count(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex);
    return asked[path];
  }
  std::mutex mutex;
  std::map<std::string, std::vector<std::string>> script;
  std::map<std::string, int> asked;
  ScriptedServer server;
};

const std::string kBusy =
    "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 0\r\nContent-Length: 4\r\n\r\nbusy";

}  // namespace

TEST(BatchRetries, TransientAnswersAreAskedAgainAndOthersNot) {
  ScratchFolder scratch;
  ScriptedAnswers answers({
      {"/f0",
       {kBusy, "HTTP/1.1 429 Slow Down\r\nRetry-After: 0\r\nContent-Length: 0\r\n\r\n",
        okAnswer("at last")}},
      {"/f1", {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}},
      {"/f3", {kBusy}},
  });
  std::vector<FetchStatus> waits;
  std::vector<FetchResult> results = fetchWithin(
      10000, numbered(answers.server, 4),
      [&](const FetchStatus& status) {
        if (status.waitSeconds == 0) return;
        waits.push_back(status);
      },
      3);
  EXPECT_TRUE(results[0].status.ok()) << results[0].status.error();
  EXPECT_EQ(readFile("f0"), "at last");
  EXPECT_EQ(results[1].status.error(), "HTTP 404 Not Found from " + answers.server.url("/f1"));
  EXPECT_TRUE(results[2].status.ok());
  EXPECT_EQ(results[3].status.error(),
            "HTTP 503 Service Unavailable from " + answers.server.url("/f3"));
  EXPECT_EQ(answers.count("/f0"), 3);
  EXPECT_EQ(answers.count("/f1"), 1);
  EXPECT_EQ(answers.count("/f2"), 1);
  EXPECT_EQ(answers.count("/f3"), 4);  // the first answer and three retries
  EXPECT_EQ(listFolder("."), (std::vector<std::string>{"f0", "f2"}));
  EXPECT_TRUE(waits.empty());  // Retry-After: 0 asks for no wait at all
}

TEST(BatchRetries, AResetConnectionIsRetriedAfterAWait) {
  ScratchFolder scratch;
  ScriptedServer server([](tcp::socket& socket, int connection) {
    std::string pending;
    std::string path = requestPaths(readRequest(socket, pending)).at(0);
    if (connection < 2) {  // the first connection and the lone retry: reset
      socket.set_option(boost::asio::socket_base::linger(true, 0));
      return socket.close();
    }
    sendBytes(socket, okAnswer(bodyFor(path)));
  });
  double waited = 0;
  std::vector<FetchResult> results = fetchWithin(
      10000, numbered(server, 1), [&](const FetchStatus& status) { waited += status.waitSeconds; },
      1);
  EXPECT_TRUE(results[0].status.ok()) << results[0].status.error();
  EXPECT_EQ(readFile("f0"), bodyFor("/f0"));
  EXPECT_GE(waited, 0.5);
  EXPECT_EQ(server.connections(), 3);
}

TEST(BatchRetries, AWarmConnectionIdleForARetryAfterAsLongAsTheTimeOutCarriesTheRetry) {
  for (const char* retryAfter : {"1", "2"}) {  // the time-out, and twice it
    ScratchFolder scratch;
    ScriptedAnswers answers({{"/f1",
                              {"HTTP/1.1 503 Busy\r\nRetry-After: " + std::string(retryAfter) +
                                   "\r\nContent-Length: 0\r\n\r\n",
                               okAnswer("at last")}}});
    std::vector<FetchResult> results = fetchWithin(1000, numbered(answers.server, 3), nullptr, 1);
    for (const FetchResult& result : results)
      EXPECT_TRUE(result.status.ok()) << result.status.error();
    EXPECT_EQ(readFile("f1"), "at last");
    EXPECT_EQ(answers.server.connections(), 1) << "Retry-After: " << retryAfter;
  }
}

namespace {

// A server that cuts the answer to /f1 short `cuts` times, one connection each, closing in good
// order half-way through the body; everything else, and /f1 after that, it answers whole.
struct CuttingAnswers {
  explicit CuttingAnswers(int cuts)
      : server([this, cuts](tcp::socket& socket, int) {
          std::string pending;
          for (std::string request; !(request = readRequest(socket, pending)).empty();) {
            const std::string path = requestPaths(request).at(0);
            const std::string whole = okAnswer(bodyFor(path));
            if (path == "/f1" && cut++ < cuts) {
              sendBytes(socket, whole.substr(0, whole.size() - 4));
              socket.shutdown(tcp::socket::shutdown_send);
              return waitForClose(socket);  // so that no unread request turns the close to a reset
            }
            sendBytes(socket, whole);
          }
        }) {}
  std::atomic<int> cut{0};
  ScriptedServer server;
};

}  // namespace

TEST(BatchRetries, AnAnswerCutShortIsAskedAgainAgainstItsFilesRetries) {
  struct Case {
    int cuts, retries;
    bool arrives;
  } cases[] = {
      {3, 4, true},   // cut on three connections in a row, fewer than the retries
      {2, 2, true},   // as many as the retries
      {3, 2, false},  // once more than the retries: the file is given up, named
  };
  for (const Case& c : cases) {
    ScratchFolder scratch;
    CuttingAnswers answers(c.cuts);
    std::vector<FetchResult> results =
        fetchWithin(5000, numbered(answers.server, 4), nullptr, c.retries);
    for (std::size_t i : {0, 2, 3})
      EXPECT_TRUE(results[i].status.ok()) << results[i].status.error();
    EXPECT_EQ(results[1].status.ok(), c.arrives) << c.cuts << " cuts, " << c.retries << " retries";
    if (c.arrives) {
      EXPECT_EQ(readFile("f1"), bodyFor("/f1"));
    } else {
      EXPECT_EQ(results[1].status.error(), answers.server.host() +
                                               " closed the connection before the answer to " +
                                               answers.server.url("/f1") + " was complete");
      EXPECT_EQ(listFolder("."), (std::vector<std::string>{"f0", "f2", "f3"}));
    }
    EXPECT_EQ(answers.cut.load(), c.arrives ? c.cuts + 1 : c.retries + 1) << c.cuts;
  }
}

TEST(BatchRetries, EachRequestAskedAgainIsNotedWithWhyAndTheWait) {
  ScratchFolder scratch;
  ScriptedAnswers answers({{"/f0", {kBusy, okAnswer("at last")}},
                           {"/f1", {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}}});
  HttpClient client(std::chrono::milliseconds(10000), 3);
  std::vector<std::string> noted;
  client.noteRetries(
      [&](const std::string& url, const std::string& reason, std::chrono::milliseconds wait) {
        noted.push_back(url + " | " + reason + " | " + std::to_string(wait.count()));
      });
  const std::vector<FetchResult> results = fetchFiles(client, numbered(answers.server, 2));
  EXPECT_TRUE(results[0].status.ok()) << results[0].status.error();
  const std::string url = answers.server.url("/f0");
  EXPECT_EQ(noted, (std::vector<std::string>{url + " | HTTP 503 Service Unavailable from " + url +
                                             " | 0"}));
}
