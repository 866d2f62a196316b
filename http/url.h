// Cutting absolute URLs into the host (with any port, as written) and the request path.
#pragma once

#include <string>

// The second of the "/"-separated, non-empty pieces: for http://host:port/rest it is "host:port".
// Empty when there are fewer than two pieces.
std::string hostOfUrl(const std::string& url);

// The URL without its first 7 + host length characters ("http://" and the host); the host is
// derived from the URL when empty. Throws std::out_of_range when the URL is shorter than that.
std::string pathOfUrl(const std::string& url, std::string host = "");

// The path with every byte that may not stand in a request line (controls, space, DEL and
// bytes above 0x7E) percent-encoded.
std::string percentEncodePath(const std::string& path);

// True when the host text holds no control, space or non-ASCII byte.
bool isValidHostText(const std::string& host);

bool isHttpsUrl(const std::string& url);

// The absolute URL that a Location header names, relative to the URL that was asked for.
std::string resolveLocation(const std::string& base, const std::string& location);

struct HostAndPort {
  std::string name;  // without brackets for an IPv6 literal
  std::string port;  // the default when the host text has none
};

// Splits "h", "h:8080", "[::1]" or "[::1]:8080".
HostAndPort splitHostAndPort(const std::string& host, const std::string& defaultPort = "http");
