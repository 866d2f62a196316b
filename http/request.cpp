#include "http/request.h"

std::string buildGetRequest(const std::string& target, const std::string& authority,
                            const std::string& extraHeaders) {
  return "GET " + target + " HTTP/1.1\r\n" + "Host: " + authority + "\r\n" +
         "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
         "Accept-Language: fr,fr-fr;q=0.8,en-us;q=0.5,en;q=0.3\r\n"
         "Accept-Charset: ISO-8859-1,utf-8;q=0.7,*;q=0.7\r\n" +
         extraHeaders +
         "Connection: keep-alive\r\n"
         "\r\n";
}

std::string buildRequestHead(const std::string& method, const std::string& target,
                             const std::string& host, const std::string& extraHeaders,
                             const std::string& headers, std::size_t bodyLength) {
  return method + " " + target + " HTTP/1.1\r\n" + "Host: " + host + "\r\n" + extraHeaders +
         headers + "Content-Length: " + std::to_string(bodyLength) + "\r\n" + "\r\n";
}
