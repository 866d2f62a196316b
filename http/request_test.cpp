/*
 * Pins request text byte for byte. The tests cover the fixed GET, the target and extra lines that
 * HttpClient::formFor picks for an origin, and the head sent before a body. Whole strings are
 * compared, so a change in order or line ends fails as surely as a missing header.
 */
#include "http/request.h"

#include <gtest/gtest.h>

#include "http/client.h"

TEST(Request, GetHasSevenCrlfLinesAndTheFixedHeaders) {
  std::string request = buildGetRequest("/a", "h");
  EXPECT_EQ(request.size(), 227u);
  EXPECT_EQ(request,
            "GET /a HTTP/1.1\r\n"
            "Host: h\r\n"
            "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
            "Accept-Language: fr,fr-fr;q=0.8,en-us;q=0.5,en;q=0.3\r\n"
            "Accept-Charset: ISO-8859-1,utf-8;q=0.7,*;q=0.7\r\n"
            "Connection: keep-alive\r\n"
            "\r\n");
}

// With a proxy, a plain origin gets the absolute target and the proxy's credentials in each
// request. A secure one keeps the bare "/a" and must show no Proxy-Authorization line, since what
// travels inside the tunnel reaches the origin itself.
TEST(Request, TheClientsUserAgentGoesBesideWhatAProxyNeeds) {
  using namespace std::chrono_literals;
  ProxySettings proxies;
  proxies.http = ProxyServer{"p:3128", "Basic dTpw", "http://p:3128", "http_proxy"};
  const Origin plain{false, "h:80"}, secure{true, "h:443"};
  struct Case {
    std::string agent;
    const Origin* origin;
    bool proxied;
    RequestForm form;
  } cases[] = {
      {"", &plain, false, {"/a", ""}},  // no agent: the request as it always was
      {"vd/1", &plain, false, {"/a", "User-Agent: vd/1\r\n"}},
      {"vd/1",
       &plain,
       true,
       {"http://h:80/a", "Proxy-Authorization: Basic dTpw\r\nUser-Agent: vd/1\r\n"}},
      {"", &plain, true, {"http://h:80/a", "Proxy-Authorization: Basic dTpw\r\n"}},
      {"vd/1", &secure, true, {"/a", "User-Agent: vd/1\r\n"}},  // the tunnel's requests
  };
  for (const Case& c : cases) {
    const HttpClient client(1s, 0, c.proxied ? proxies : ProxySettings{}, c.agent);
    const RequestForm form = client.formFor(*c.origin, "/a");
    EXPECT_EQ(form.target, c.form.target) << c.agent << c.proxied;
    EXPECT_EQ(form.extraHeaders, c.form.extraHeaders) << c.agent << c.proxied;
  }
  // Comparing from User-Agent to the end proves that the extra line stands directly before
  // Connection and that the empty line still closes the request.
  const std::string request = buildGetRequest("/a", "h", "User-Agent: vd/1\r\n");
  EXPECT_EQ(request.substr(request.find("User-Agent")),
            "User-Agent: vd/1\r\nConnection: keep-alive\r\n\r\n");
}

TEST(Request, AHeadForABodyCarriesTheWaysLinesThenItsOwnThenTheLength) {
  EXPECT_EQ(
      buildRequestHead("POST", "http://s:80/ws", "service.test",
                       "Proxy-Authorization: Basic dTpw\r\n", "Content-Type: text/xml\r\n", 12),
      "POST http://s:80/ws HTTP/1.1\r\n"
      "Host: service.test\r\n"
      "Proxy-Authorization: Basic dTpw\r\n"
      "Content-Type: text/xml\r\n"
      "Content-Length: 12\r\n"
      "\r\n");
}
