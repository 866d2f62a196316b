// The text of one GET request.
#pragma once

#include <string>

// Seven lines ending in "\r\n": the request line, Host, Accept, Accept-Language, Accept-Charset,
// "Connection: keep-alive" and the empty line. The target and the authority (Host) are inserted
// unchanged; extra header lines (each ending in "\r\n") go before Connection.
std::string buildGetRequest(const std::string& target, const std::string& authority,
                            const std::string& extraHeaders = "");
