#include "http/proxy.h"

#include <gtest/gtest.h>

#include <mutex>

#include "testing/batch_support.h"

using boost::asio::ip::tcp;

TEST(Proxy, UrlsAsCurlAndWgetTakeThem) {
  struct Case {
    const char *url, *authority, *authorization;
  } cases[] = {
      {"http://proxy:3128", "proxy:3128", ""},
      {"HTTP://proxy:3128/", "proxy:3128", ""},
      {"proxy:8080", "proxy:8080", ""},
      {"http://proxy", "proxy:1080", ""},
      {"http://[::1]:3128", "[::1]:3128", ""},
      {"http://user:pass@proxy:3128", "proxy:3128", "Basic dXNlcjpwYXNz"},
      {"http://us%40er:p%3Ass@proxy:3128", "proxy:3128", "Basic dXNAZXI6cDpzcw=="},
  };
  for (const Case& c : cases) {
    ProxyServer proxy = parseProxyUrl(c.url, "http_proxy");
    EXPECT_EQ(proxy.authority, c.authority) << c.url;
    EXPECT_EQ(proxy.authorization, c.authorization) << c.url;
    EXPECT_EQ(proxy.name, std::string("http://") + c.authority) << c.url;
  }
}

TEST(Proxy, MalformedUrlsAreRefusedNamingTheVariable) {
  struct Case {
    const char *url, *why, *shown = nullptr;  // as the message shows the URL, when not as given
  } cases[] = {
      {"https://proxy:3128", "only http:// proxies"},
      {"http://alice:s3cret@proxy.example:99999", "bad port",
       "http://alice:***@proxy.example:99999"},
      {"alice:pa/ss@proxy:port", "bad port", "alice:***@proxy:port"},
      {"socks5://bob:pw@proxy", "only http:// proxies", "socks5://bob:***@proxy"},
      {"socks5://proxy", "only http:// proxies"},
      {"http://", "no host"},
      {"http://proxy:3128/path", "no host"},
      {"http://pro xy:3128", "no host"},
      {"http://proxy:port", "bad port"},
      {"http://proxy:99999", "bad port"},
      {"http://u:%zz@proxy", "broken percent escape", "http://u:***@proxy"},
  };
  for (const Case& c : cases) {
    try {
      parseProxyUrl(c.url, "https_proxy");
      ADD_FAILURE() << "accepted " << c.url;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), std::string("https_proxy is not a usable proxy URL (") +
                                               c.why + "): \"" + (c.shown ? c.shown : c.url) +
                                               "\"");
    }
  }
}

TEST(Proxy, UpperCaseHttpProxyIsNeverReadTheOthersAre) {
  const char* names[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                         "HTTPS_PROXY", "no_proxy",   "NO_PROXY"};
  for (const char* name : names) unsetenv(name);
  setenv("HTTP_PROXY", "http://planted:1", 1);
  setenv("HTTPS_PROXY", "http://tunnel:2", 1);
  setenv("NO_PROXY", "internal", 1);
  ProxySettings settings = proxySettingsFromEnvironment();
  EXPECT_FALSE(settings.http);
  ASSERT_TRUE(settings.https);
  EXPECT_EQ(settings.https->authority, "tunnel:2");
  EXPECT_EQ(settings.noProxy, std::vector<std::string>{"internal"});
  setenv("http_proxy", "http://chosen:3", 1);
  settings = proxySettingsFromEnvironment();
  ASSERT_TRUE(settings.http);
  EXPECT_EQ(settings.http->authority, "chosen:3");
  for (const char* name : names) unsetenv(name);
}

TEST(Proxy, NoProxyNamesHostsDomainsAndPorts) {
  ProxySettings settings;
  settings.http = parseProxyUrl("http://p:1", "http_proxy");
  settings.noProxy = {"example.com", ".internal", "10.0.0.1", "h:8080"};
  struct Case {
    const char* authority;
    bool proxied;
  } cases[] = {
      {"example.com", false},    {"www.example.com", false},
      {"EXAMPLE.COM:81", false}, {"badexample.com", true},
      {"a.internal", false},     {"internal", false},
      {"10.0.0.1:9", false},     {"10.0.0.10", true},
      {"h:8080", false},         {"h", true},
      {"other", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(proxyFor(settings, Origin{false, c.authority}) != nullptr, c.proxied) << c.authority;
  EXPECT_EQ(proxyFor(settings, Origin{true, "other"}), nullptr);  // no https proxy set
  settings.noProxy = {"*"};
  EXPECT_EQ(proxyFor(settings, Origin{false, "other"}), nullptr);
}

TEST(Proxy, NoProxyMatchesAddressesAsAddressesWithRanges) {
  ProxySettings settings;
  settings.http = parseProxyUrl("http://p:1", "http_proxy");
  struct Case {
    const char *noProxy, *authority;
    bool proxied;
  } cases[] = {
      {".1", "127.0.0.1", true},  // no domain-suffix rule for addresses
      {"0.0.1", "127.0.0.1:8", true},
      {"127.0.0.1", "127.0.0.1:8", false},
      {"127.0.0.0/8", "127.9.9.9", false},
      {"127.0.0.0/8", "128.0.0.1", true},
      {"10.1.2.0/23", "10.1.3.255", false},
      {"10.1.2.0/23", "10.1.4.0", true},
      {"0.0.0.0/0", "192.0.2.1", false},
      {"10.0.0.0/33", "10.0.0.1", true},
      {"::1", "[::1]:8080", false},
      {"fe80::/10", "[fe80::1]", false},
      {"fe80::/10", "[fec0::1]", true},
      {"127.0.0.0/8", "localhost", true},  // a range names no host name
      {"[::1]:8080", "[::1]:8080", false},
      {"[::1]:8080", "[::1]:9", true},
  };
  for (const Case& c : cases) {
    settings.noProxy = {c.noProxy};
    EXPECT_EQ(proxyFor(settings, Origin{false, c.authority}) != nullptr, c.proxied)
        << c.noProxy << " " << c.authority;
  }
}

TEST(Proxy, PlainRequestsGoToTheProxyInAbsoluteFormWithItsAuthorization) {
  ScratchFolder scratch;
  std::mutex mutex;
  std::string received;
  ScriptedServer proxy([&](tcp::socket& socket, int) {
    std::string requests = readRequests(socket, 2);
    {
      std::lock_guard<std::mutex> lock(mutex);
      received = requests;
    }
    sendBytes(socket,
              okAnswer("one") +
                  "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n");
  });
  ProxySettings settings;
  settings.http = parseProxyUrl("http://u:p@" + proxy.host(), "http_proxy");
  HttpClient client(std::chrono::milliseconds(10000), 0, settings);
  std::vector<FetchResult> results = fetchFiles(
      client,
      {intoHere("http://origin.test:81/a b?x=1#f", "a"), intoHere("http://origin.test:81/b", "b")});
  EXPECT_TRUE(results[0].status.ok()) << results[0].status.error();
  EXPECT_EQ(results[1].status.error(),
            "proxy http://" + proxy.host() + " refused: HTTP 407 Proxy Authentication Required");
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(received.substr(0, received.find("\r\n")),
            "GET http://origin.test:81/a%20b?x=1 HTTP/1.1");
  EXPECT_NE(received.find("\r\nHost: origin.test:81\r\n"), std::string::npos);
  EXPECT_NE(received.find("\r\nProxy-Authorization: Basic dTpw\r\n"), std::string::npos);
}

TEST(Proxy, AnHttpsOriginIsReachedThroughATunnelAndARefusalNamesTheProxy) {
  ScratchFolder scratch;
  std::mutex mutex;
  std::string received;
  ScriptedServer proxy([&](tcp::socket& socket, int) {
    std::string pending;
    std::string request = readRequest(socket, pending);
    {
      std::lock_guard<std::mutex> lock(mutex);
      received = request;
    }
    sendBytes(socket, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
  });
  ProxySettings settings;
  settings.https = parseProxyUrl(proxy.url(""), "https_proxy");
  HttpClient client(std::chrono::milliseconds(10000), 0, settings);
  std::vector<FetchResult> results = fetchFiles(client, {intoHere("https://origin.test/x", "x")});
  EXPECT_EQ(results[0].status.error(), "cannot connect to origin.test through proxy http://" +
                                           proxy.host() + ": HTTP 403 Forbidden");
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(received, "CONNECT origin.test HTTP/1.1\r\nHost: origin.test\r\n\r\n");
  EXPECT_TRUE(listFolder(".").empty());
}

TEST(Proxy, WhatGoesWrongWithATunnelIsSaidInPlainWords) {
  struct Case {
    std::string answer, why;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nX: " + std::string(70 * 1024, 'a') + "\r\n\r\n",
       "the proxy's answer to CONNECT has a head larger than 64 KiB"},
      {"HTTP/1.1 200 Connection established\r\n\r\nunasked",
       "the proxy sent bytes after its answer to CONNECT (HTTP 200 Connection established)"},
      {"SSH-2.0-OpenSSH\r\n\r\n", "the proxy's answer to CONNECT is not an HTTP answer"},
      {"", "the proxy closed the connection without answering CONNECT"},
  };
  for (const Case& c : cases) {
    ScratchFolder scratch;
    ScriptedServer proxy([&](tcp::socket& socket, int) {
      std::string pending;
      readRequest(socket, pending);
      sendBytes(socket, c.answer);
    });
    ProxySettings settings;
    settings.https = parseProxyUrl(proxy.url(""), "https_proxy");
    HttpClient client(std::chrono::milliseconds(10000), 0, settings);
    std::vector<FetchResult> results = fetchFiles(client, {intoHere("https://origin.test/x", "x")});
    EXPECT_EQ(results[0].status.error(),
              "cannot connect to origin.test through proxy http://" + proxy.host() + ": " + c.why);
  }
}

TEST(Proxy, AProxyThatCannotBeReachedIsNamedWithTheVariableThatSetIt) {
  // A port that refuses: bound, then let go.
  std::string dead;
  {
    boost::asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    dead = "127.0.0.1:" + std::to_string(acceptor.local_endpoint().port());
  }
  struct Case {
    const char *variable, *url;
  } cases[] = {
      {"http_proxy", "http://origin.test/x"},
      {"https_proxy", "https://origin.test/x"},
      {"HTTPS_PROXY", "https://origin.test/x"},
  };
  const char* names[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"};
  for (const Case& c : cases) {
    ScratchFolder scratch;
    for (const char* name : names) unsetenv(name);
    setenv(c.variable, ("http://" + dead).c_str(), 1);
    HttpClient client(std::chrono::milliseconds(10000), 0, proxySettingsFromEnvironment());
    std::vector<FetchResult> results = fetchFiles(client, {{c.url, openFolder("."), "x"}});
    EXPECT_EQ(results[0].status.error(), "cannot connect to the proxy " + dead + " (from " +
                                             c.variable + "): Connection refused")
        << c.variable;
  }
  for (const char* name : names) unsetenv(name);
}
