// The text of one GET request.
#pragma once

#include <string>

// Seven lines ending in "\r\n": the request line, Host, Accept, Accept-Language, Accept-Charset,
// "Connection: keep-alive" and the empty line. Path and host are inserted unchanged.
std::string buildGetRequest(const std::string& path, const std::string& host);
