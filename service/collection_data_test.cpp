/*
 * Runs the descriptor call and the download of the collection JSON against a ScriptedServer and
 * checks both sides: the bytes the server got and the files left in the collection folder. Several
 * tests go through requestError, which opens the folder "id", makes one call and gives back its
 * error text, empty on success. Where a test lists the folder after a failure, it must hold
 * kMadeFolders and nothing more, which shows that the refused answer was not stored.
 */
#include "service/collection_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "base/folder.h"
#include "service/collection_json.h"
#include "testing/test_support.h"

namespace {

using boost::asio::ip::tcp;

// Connects to the scripted server but names vantora.test in the Host header, so a mix-up of the
// two settings would show when the request is compared.
ServiceSettings settingsFor(const ScriptedServer& server) {
  ServiceSettings settings;
  settings.serviceConnectHost = server.host();
  settings.serviceHostName = "vantora.test";
  settings.serviceNamespaceUri = "urn:test";
  settings.timeout = std::chrono::milliseconds(10000);
  return settings;
}

// A descriptor answer with CR LF line ends and no final line feed.
std::string descriptorBody(const std::string& fields) {
  return "<?xml version=\"1.0\"?>\r\n<soap:Envelope><soap:Body><R><Result>" + fields +
         "</Result></R></soap:Body></soap:Envelope>";
}

const char* kFields =
    "<Result>OK</Result><JsonUrl>http://h/c.json</JsonUrl>"
    "<CollectionRoot>http://h/r/</CollectionRoot>";

// A service that answers each call with the same bytes.
ScriptedServer::Script answeringWith(const std::string& answer) {
  // Takes answer by copy, since the script runs after this function has returned.
  return [answer](tcp::socket& socket, int) {
    readRequests(socket, 1);
    sendBytes(socket, answer);
  };
}

// The collection folder "id", opened as a run opens it.
CollectionFolder openedFolder() {
  CollectionFolder folder("id");
  folder.open(false, false, false);
  return folder;
}

// What open() makes in it: the folder holds these and nothing else when nothing was stored.
const std::vector<std::string> kMadeFolders = {"bin", "distort", "visualize"};

// What the call for "id" said, "" when it stored soap.xml.
std::string requestError(const ServiceSettings& settings, int retries = 0) {
  HttpClient client(settings.timeout, retries);
  return requestCollectionData(client, settings, "id", openedFolder()).error();
}

}  // namespace

TEST(CollectionData, TheCallHasTheFixedLinesAndLengths) {
  ServiceSettings settings;
  settings.serviceHostName = "host.example";
  settings.serviceNamespaceUri = "urn:ns";
  const std::string id = "1471c7c7-da12-4859-9289-a2e6d2129319";
  std::string body = collectionDataBody(settings, id);
  // 434 is the body with an empty namespace and an identifier of 36 characters. With the 6 of
  // urn:ns it makes 440, the Content-Length expected below.
  EXPECT_EQ(body.size(), 434u + settings.serviceNamespaceUri.size());
  EXPECT_NE(body.find("\n\t\t<collectionId>" + id + "</collectionId>\n"), std::string::npos);
  EXPECT_NE(body.find("\t\t<GetCollectionData xmlns=\"urn:ns\">\n"), std::string::npos);
  EXPECT_EQ(std::count(body.begin(), body.end(), '\n'), 9);
  EXPECT_EQ(body.find('\r'), std::string::npos);
  EXPECT_EQ(collectionDataHeader(settings, body.size()),
            "POST /vantoraws/VantoraService.asmx HTTP/1.1\r\n"
            "Host: host.example\r\n"
            "Content-Type: application/soap+xml; charset=utf-8\r\n"
            "Content-Length: 440\r\n"
            "\r\n");
  EXPECT_NE(
      collectionDataBody(settings, "a&<b>").find("<collectionId>a&amp;&lt;b&gt;</collectionId>"),
      std::string::npos);
}

TEST(CollectionData, PostsHeaderThenBodyThenHalfClosesAndStoresTheAnswer) {
  ScratchFolder scratch;
  std::mutex mutex;
  std::string received;
  bool sawEnd = false;
  ScriptedServer server([&](tcp::socket& socket, int) {
    std::string request = readRequests(socket, 1);
    char byte;
    boost::system::error_code error;
    // The call has been read in full, so this waits until the client shuts its sending side and
    // the read ends in eof. The answer goes out after that: a client that kept its side open would
    // get no answer and run into its time-out.
    socket.read_some(boost::asio::buffer(&byte, 1), error);  // the client's half-close
    {
      // Written on the server's thread. The lock is let go before the answer is sent, and the test
      // reads both values after that answer has come back.
      std::lock_guard<std::mutex> lock(mutex);
      received = request;
      sawEnd = error == boost::asio::error::eof;
    }
    sendBytes(socket, okAnswer(descriptorBody(kFields)));
  });
  ServiceSettings settings = settingsFor(server);
  EXPECT_EQ(requestError(settings), "");
  EXPECT_TRUE(sawEnd);
  std::string body = collectionDataBody(settings, "id");
  EXPECT_EQ(received, collectionDataHeader(settings, body.size()) + body);
  // Stored as a text: the body, with the line feed it lacked at its end.
  EXPECT_EQ(readFile("id/soap.xml"), descriptorBody(kFields) + "\n");
}

TEST(CollectionData, AnswersTheRunCouldNotUseAreReportedAndNotStored) {
  std::string deep;
  // This makes 150,000 bytes, well below the size limit of 1 MiB, so the depth is what gets the
  // answer refused.
  for (int i = 0; i < 50000; ++i) deep += "<a>";
  // Cut at 160 bytes, inside the closing Body tag: the reason must be found in XML that breaks
  // off. The 160 is also the Content-Length of the answer below.
  const std::string fault =
      std::string(
          "<soap:Envelope xmlns:soap=\"s\"><soap:Body><soap:Fault><soap:Reason>"
          "<soap:Text xml:lang=\"en\">Collection not found</soap:Text>"
          "</soap:Reason></soap:Fault></soap:Body></soap:Envelope>")
          .substr(0, 160);
  // The error, with @CALL@ standing for the call's URL.
  struct Case {
    std::string answer, error;
  } cases[] = {
      {okAnswer("<html><body>maintenance</body></html>"),
       "no result element in the answer from @CALL@"},
      {okAnswer(descriptorBody("<Result>NotFound</Result>")),
       "the service answered Result \"NotFound\" in the answer from @CALL@"},
      {okAnswer(descriptorBody("<Result>OK</Result><JsonUrl>http://h/c.json</JsonUrl>")),
       "CollectionRoot is missing or empty in the answer from @CALL@"},
      {okAnswer(deep), "nested deeper than 64 levels in the answer from @CALL@"},
      {okAnswer(descriptorBody("<Result>OK</Result><JsonUrl>file:///etc/passwd</JsonUrl>"
                               "<CollectionRoot>http://h/r/</CollectionRoot>")),
       "JsonUrl is not an http:// or https:// URL in the answer from @CALL@"},
      {okAnswer(descriptorBody("<Result>OK</Result><JsonUrl>http://h/c.json</JsonUrl>"
                               "<CollectionRoot>http://u:secret@h/r/</CollectionRoot>")),
       "not fetching a URL with user information: \"http://u:***@h/r/\" in the answer from @CALL@"},
      {okAnswer(descriptorBody(kFields) + std::string(1024 * 1024, ' ')),
       "the answer from @CALL@ is larger than 1 MiB"},
      {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 160\r\n\r\n" + fault,
       "HTTP 500 Internal Server Error from @CALL@: Collection not found"},
  };
  for (const Case& c : cases) {
    ScratchFolder scratch;
    ScriptedServer server(answeringWith(c.answer));
    std::string expected = c.error;
    expected.replace(expected.find("@CALL@"), 6,
                     "http://" + server.host() + "/vantoraws/VantoraService.asmx");
    EXPECT_EQ(requestError(settingsFor(server)), expected);
    EXPECT_EQ(listFolder("id"), kMadeFolders) << c.error;
  }
}

TEST(CollectionData, TheCallIsAskedAgainOnlyWhenTheServiceDidNotActOnIt) {
  // The expected calls are compared with the server's connections, which stand for tries because a
  // lone call has a connection of its own. With 2 retries a busy service is asked 1 + 2 = 3 times;
  // where the service may have acted on the call, the count stays at 1 although retries are left.
  struct Case {
    std::string answer;
    int calls;
  } cases[] = {
      {"HTTP/1.1 503 Busy\r\nRetry-After: 0\r\nContent-Length: 0\r\n\r\n", 3},
      {"HTTP/1.1 429 Slow Down\r\nRetry-After: 0\r\nContent-Length: 0\r\n\r\n", 3},
      {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n", 1},
      {"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n", 1},
      // An answer cut short, or whose framing is lost, had begun: the service acted on the call.
      {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<?xml", 1},
      {"HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\n", 1},
  };
  for (const Case& c : cases) {
    ScratchFolder scratch;
    ScriptedServer server(answeringWith(c.answer));
    EXPECT_NE(requestError(settingsFor(server), 2), "") << c.answer;
    EXPECT_EQ(server.connections(), c.calls) << c.answer;
  }
}

TEST(CollectionData, ARefusedConnectionIsAskedAgainLikeABusyService) {
  ScratchFolder scratch;
  // Bound but not yet listening: connections are refused until it listens.
  boost::asio::io_context io;
  tcp::acceptor acceptor(io);
  acceptor.open(tcp::v4());
  // Port 0 lets the system choose a free port, which is fixed from the bind on and can be read
  // before the socket listens.
  acceptor.bind({boost::asio::ip::make_address("127.0.0.1"), 0});
  std::thread service([&] {
    // The first try meets a port that does not listen yet. The one retry allowed has to come after
    // these 200 ms, so the test also shows that the client waits before it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    acceptor.listen();
    tcp::socket socket(io);
    acceptor.accept(socket);
    readRequests(socket, 1);
    sendBytes(socket, okAnswer(descriptorBody(kFields)));
  });
  ServiceSettings settings;
  settings.serviceConnectHost = "127.0.0.1:" + std::to_string(acceptor.local_endpoint().port());
  settings.timeout = std::chrono::milliseconds(10000);
  EXPECT_EQ(requestError(settings, 1), "");
  // Joined before io and acceptor go out of scope, since the thread uses both by reference.
  service.join();
  EXPECT_EQ(readFile("id/soap.xml"), descriptorBody(kFields) + "\n");
}

TEST(CollectionData, UnreachableServiceIsReportedAndStoresNothing) {
  ScratchFolder scratch;
  ServiceSettings settings;
  // The space makes this no valid host: checkHostText turns it down before a connection is tried,
  // which is why no server is needed.
  settings.serviceConnectHost = "bad host";
  std::string errors = requestError(settings);
  EXPECT_EQ(errors, "not a valid host: \"bad host\"");
  EXPECT_EQ(listFolder("id"), kMadeFolders);
}

namespace {

// Counts of 0 and an empty image map are enough for the reader. The key under l is the identifier
// the Collection is made with.
const std::string kEmptyCollection =
    R"({"_json_synth": 1, "l": {"id": {"_num_images": 0, "_num_coord_systems": 0, "image_map": {}}}})";

}  // namespace

TEST(CollectionJson, FetchesTheUrlIntoTheFolderAndReportsErrors) {
  ScratchFolder scratch;
  std::mutex mutex;
  std::vector<std::string> paths;
  ScriptedServer server([&](tcp::socket& socket, int) {
    answerEach(socket, [&](const std::string& path) {
      std::lock_guard<std::mutex> lock(mutex);
      // Keeps the order of the requests; a URL asked twice would stand in the list twice and fail
      // the comparison at the end.
      paths.push_back(path);
      if (path == "/a/b.json") return okAnswer(kEmptyCollection + " and a comment");
      if (path == "/half.json")
        return okAnswer(R"({"_json_synth": 1, "l": {"id": {"_num_images": 2.5}}})");
      if (path == "/page.json") return okAnswer("<html>sorry</html>\n");
      // A success without a body passes the status check, so it is left to the JSON check to
      // refuse it.
      if (path == "/empty.json") return std::string("HTTP/1.1 204 No Content\r\n\r\n");
      return std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    });
  });
  HttpClient client(std::chrono::milliseconds(10000));
  const CollectionFolder folder = openedFolder();
  struct Case {
    std::string path, error;
  } cases[] = {
      {"/missing.json", "HTTP 404 Not Found from " + server.url("/missing.json")},
      {"/page.json", "not valid JSON at line 1, column 1: syntax error in the answer from " +
                         server.url("/page.json")},
      {"/empty.json", "no JSON value in the answer from " + server.url("/empty.json")},
      // JSON that the collection walk refuses would fail every later run: never stored.
      {"/half.json",
       "l/id/_num_images: value type is 5 not 4 in the answer from " + server.url("/half.json")},
  };
  for (const Case& c : cases) {
    // A new Collection for each case, so nothing read from an earlier answer is carried on. The
    // folder is shared, and its listing after the loop covers all four failures.
    Collection collection("id");
    EXPECT_EQ(downloadCollectionJson(client, server.url(c.path), folder, collection).error(),
              c.error);
  }
  EXPECT_EQ(listFolder("id"), kMadeFolders);
  Collection collection("id");
  EXPECT_TRUE(downloadCollectionJson(client, server.url("/a/b.json"), folder, collection).ok());
  // A value and then other bytes is a collection JSON; stored as a text, with its final line feed.
  EXPECT_EQ(readFile("id/0.json"), kEmptyCollection + " and a comment\n");
  EXPECT_EQ(paths, (std::vector<std::string>{"/missing.json", "/page.json", "/empty.json",
                                             "/half.json", "/a/b.json"}));
}

TEST(CollectionData, AProxyRefusingTheCallIsNamed) {
  ScratchFolder scratch;
  ScriptedServer proxy(
      answeringWith("HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n"));
  ProxySettings proxies;
  proxies.http = parseProxyUrl(proxy.url(""), "http_proxy");
  HttpClient client(std::chrono::milliseconds(10000), 0, proxies);
  ServiceSettings settings;
  // The name need not resolve, because the client connects to the proxy, which answers in the
  // service's place. The error has to name the proxy, or the refusal would be taken for the
  // service's own.
  settings.serviceConnectHost = "service.test";
  EXPECT_EQ(requestCollectionData(client, settings, "id", openedFolder()).error(),
            "proxy http://" + proxy.host() + " refused: HTTP 407 Proxy Authentication Required");
  EXPECT_EQ(listFolder("id"), kMadeFolders);
}
