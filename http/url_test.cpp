#include "http/url.h"

#include <gtest/gtest.h>

TEST(Url, AbsoluteUrlsSplitIntoSchemeAuthorityAndTarget) {
  struct Case {
    const char* url;
    bool tls;
    const char *authority, *target;
  } cases[] = {
      {"http://h/a/b?x=1", false, "h", "/a/b?x=1"},
      {"http://h", false, "h", "/"},
      {"http://h/", false, "h", "/"},
      {"http://h:8080/a", false, "h:8080", "/a"},
      {"http://h//a", false, "h", "//a"},
      {"https://h/a", true, "h", "/a"},
      {"HTTP://h/a", false, "h", "/a"},
      {"Https://h/a", true, "h", "/a"},
      {"http://h?x=1", false, "h", "/?x=1"},
      {"http://h/a#top", false, "h", "/a"},
      {"http://h#top", false, "h", "/"},
      {"http://[::1]:8/a", false, "[::1]:8", "/a"},
  };
  for (const Case& c : cases) {
    HttpUrl url;
    EXPECT_EQ(parseHttpUrl(c.url, url).error(), "") << c.url;
    EXPECT_EQ(url.origin.tls, c.tls) << c.url;
    EXPECT_EQ(url.origin.authority, c.authority) << c.url;
    EXPECT_EQ(url.target, c.target) << c.url;
  }
}

TEST(Url, UrlsThatCannotBeFetchedSayWhy) {
  struct Case {
    const char *url, *error;
  } cases[] = {
      {"", "not an http:// or https:// URL: \"\""},
      {"h/a/b", "not an http:// or https:// URL: \"h/a/b\""},
      {"http:abc", "not an http:// or https:// URL: \"http:abc\""},
      {"http:///a", "not an http:// or https:// URL: \"http:///a\""},
      {"ftp://h/a", "unsupported scheme \"ftp\" in ftp://h/a"},
      {"FILE:///etc/passwd", "unsupported scheme \"FILE\" in FILE:///etc/passwd"},
      {"http://a b/c", "not a valid host in http://a b/c"},
      // User information would go to name resolution as a host name; its password is never shown.
      {"http://user:pass@127.0.0.1:8/x",
       "not fetching a URL with user information: \"http://user:***@127.0.0.1:8/x\""},
      {"https://token@h/", "not fetching a URL with user information: \"https://token:***@h/\""},
      {"http://u:p@ss@h?q", "not fetching a URL with user information: \"http://u:***@h?q\""},
      {"ftp://u:secret@h/a", "unsupported scheme \"ftp\" in ftp://u:***@h/a"},
      {"http://a b:secret@c/", "not fetching a URL with user information: \"http://a b:***@c/\""},
  };
  for (const Case& c : cases) {
    HttpUrl url;
    EXPECT_EQ(parseHttpUrl(c.url, url).error(), c.error) << c.url;
  }
}

TEST(Url, UserInformationIsMaskedAndNothingElseChanges) {
  struct Case {
    const char *url, *shown;
  } cases[] = {
      {"http://h/a@b", "http://h/a@b"},
      {"http://h:8080/x?mail=a@b", "http://h:8080/x?mail=a@b"},
      {"http://alice:s3cret@proxy.example:99999", "http://alice:***@proxy.example:99999"},
      {"alice:s3cret@proxy:8", "alice:***@proxy:8"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(maskUserInfo(c.url), c.shown) << c.url;
}

TEST(Url, PercentEncodingKeepsTheRequestLineWhole) {
  EXPECT_EQ(percentEncodePath("/a/b?x=1&y=%20"), "/a/b?x=1&y=%20");
  EXPECT_EQ(percentEncodePath("/a b\r\nHost: evil"), "/a%20b%0D%0AHost:%20evil");
  EXPECT_EQ(percentEncodePath(std::string("/\x7f\xc3\xa9\t", 5)), "/%7F%C3%A9%09");
}

TEST(Url, HostTextMustBePrintableAscii) {
  EXPECT_TRUE(isValidHostText("h:8080"));
  EXPECT_TRUE(isValidHostText("[::1]:80"));
  EXPECT_FALSE(isValidHostText(""));
  EXPECT_FALSE(isValidHostText("h\r\nX: y"));
  EXPECT_FALSE(isValidHostText("a b"));
  EXPECT_FALSE(isValidHostText("h\xc3\xa9"));
}

TEST(Url, HostAndPortSplit) {
  EXPECT_EQ(splitHostAndPort("h", "https").port, "https");
  EXPECT_EQ(splitHostAndPort("[::1]", "https").port, "https");
  EXPECT_EQ(splitHostAndPort("h:8443", "https").port, "8443");
  struct Case {
    const char *host, *name, *port;
  } cases[] = {{"h", "h", "http"},       {"h:8080", "h", "8080"}, {"[::1]:8080", "::1", "8080"},
               {"[::1]", "::1", "http"}, {"h:", "h", "http"},     {"::1", "::1", "http"}};
  for (const Case& c : cases) {
    HostAndPort split = splitHostAndPort(c.host);
    EXPECT_EQ(split.name, c.name) << c.host;
    EXPECT_EQ(split.port, c.port) << c.host;
  }
}

TEST(Url, LocationsResolveAgainstTheUrlAskedFor) {
  struct Case {
    const char *location, *resolved;
  } cases[] = {
      {"http://other/x", "http://other/x"},
      {"https://other/x", "https://other/x"},
      {"HTTPS://other/x", "HTTPS://other/x"},
      {"//other:81/x", "http://other:81/x"},
      {"/x/y", "http://h:8/x/y"},
      {"y.bin", "http://h:8/a/b/y.bin"},
      {"file:///etc/passwd", "file:///etc/passwd"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(resolveLocation("http://h:8/a/b/c.bin?q=/z", c.location), c.resolved) << c.location;
  EXPECT_EQ(resolveLocation("https://h/a/b", "c"), "https://h/a/c");
  EXPECT_EQ(resolveLocation("Https://h/a/b", "c"), "https://h/a/c");
  EXPECT_EQ(resolveLocation("https://h/a/b", "//g/x"), "https://g/x");
  EXPECT_EQ(resolveLocation("https://h/a/b", "/x"), "https://h/x");
  EXPECT_EQ(resolveLocation("http://h/a/b#f/g", "c"), "http://h/a/c");
}
