#include "http/request.h"

#include <gtest/gtest.h>

#include "http/collection_data.h"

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

TEST(Request, CollectionDataCallHasTheFixedLinesAndLengths) {
  ServiceSettings settings;
  settings.serviceHostName = "host.example";
  settings.serviceNamespaceUri = "urn:ns";
  const std::string id = "1471c7c7-da12-4859-9289-a2e6d2129319";
  std::string body = collectionDataBody(settings, id);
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
