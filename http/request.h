// The text of a request: a GET, or the head of a request with a body (a service call's POST).
#pragma once

#include <cstddef>
#include <string>

// Seven lines ending in "\r\n": the request line, Host, Accept, Accept-Language, Accept-Charset,
// "Connection: keep-alive" and the empty line. The target and the authority (Host) are inserted
// unchanged; extra header lines (each ending in "\r\n") go before Connection.
std::string buildGetRequest(const std::string& target, const std::string& authority,
                            const std::string& extraHeaders = "");

// The head of a request whose body follows it: the request line, Host, the extra header lines of
// the way to the origin (a proxy's, the User-Agent), the request's own header lines,
// Content-Length and the empty line. Nothing else is added: no Accept lines, no Connection.
std::string buildRequestHead(const std::string& method, const std::string& target,
                             const std::string& host, const std::string& extraHeaders,
                             const std::string& headers, std::size_t bodyLength);
