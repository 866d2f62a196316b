#include "http/request.h"

#include <gtest/gtest.h>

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
