#include "http/url.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(Url, HostAndPathAreCutByPosition) {
  struct Case {
    const char *url, *host, *path;
  } cases[] = {
      {"http://h/a/b?x=1", "h", "/a/b?x=1"},
      {"http://h", "h", ""},
      {"http://h/", "h", "/"},
      {"http://h:8080/a", "h:8080", "/a"},
      {"http://h//a", "h", "//a"},
      {"https://h/a", "h", "h/a"},
      {"http:abcdefgh", "", "cdefgh"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hostOfUrl(c.url), c.host) << c.url;
    EXPECT_EQ(pathOfUrl(c.url, hostOfUrl(c.url)), c.path) << c.url;
    EXPECT_EQ(pathOfUrl(c.url), c.path) << c.url;
  }
}

TEST(Url, TooShortUrlsRaiseOutOfRange) {
  EXPECT_EQ(hostOfUrl("h/a/b"), "a");
  EXPECT_THROW(pathOfUrl("h/a/b", "a"), std::out_of_range);
  EXPECT_EQ(hostOfUrl(""), "");
  EXPECT_THROW(pathOfUrl(""), std::out_of_range);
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
      {"http://other/x", "http://other/x"},  {"https://other/x", "https://other/x"},
      {"//other:81/x", "http://other:81/x"}, {"/x/y", "http://h:8/x/y"},
      {"y.bin", "http://h:8/a/b/y.bin"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(resolveLocation("http://h:8/a/b/c.bin?q=/z", c.location), c.resolved) << c.location;
  EXPECT_EQ(resolveLocation("https://h/a/b", "c"), "https://h/a/c");
  EXPECT_EQ(resolveLocation("https://h/a/b", "//g/x"), "https://g/x");
  EXPECT_EQ(resolveLocation("https://h/a/b", "/x"), "https://h/x");
}
