// Absolute http:// and https:// URLs: cut once into what a request needs, and resolved against
// each other for redirects.
#pragma once

#include <string>

#include "base/status.h"

// Where requests go: scheme and authority. The URLs of one origin share its connections.
struct Origin {
  bool tls = false;       // https
  std::string authority;  // "host", "host:port" or "[v6]:port", as written in the URL

  // "http://host:port" or "https://...": the origin named in keys and messages.
  std::string text() const { return (tls ? "https://" : "http://") + authority; }
  bool operator==(const Origin& other) const {
    return tls == other.tls && authority == other.authority;
  }
  bool operator!=(const Origin& other) const { return !(*this == other); }
};

struct HttpUrl {
  Origin origin;
  std::string target;  // path and query as written, "/" when the URL has none; no fragment
};

// Splits an absolute URL whose scheme is http or https in any case (HTTP://, Https://).
// Ok, or why the URL cannot be fetched: no such scheme ("not an http:// or
// https:// URL: ..."), another scheme ("unsupported scheme \"ftp\" in ..."), user information
// before the host (which would be taken for a host name), or a host that holds controls, blanks
// or non-ASCII bytes. The URL in the text is shown as maskUserInfo shows it.
Status parseHttpUrl(const std::string& url, HttpUrl& parsed);

// The URL for messages: user information before the host is shown as "user:***@", so that no
// password is ever printed.
std::string maskUserInfo(const std::string& url);
// The same for user information that ends at the "@" at `at` (a proxy URL's credentials run to
// its last "@", whatever they hold); the text unchanged for npos.
std::string maskUserInfoEndingAt(const std::string& text, std::size_t at);

// The target as it goes into the request line: every byte that may not stand there (controls,
// space, DEL and bytes above 0x7E) percent-encoded.
std::string percentEncodePath(const std::string& path);

// True when the authority holds no control, space or non-ASCII byte.
bool isValidHostText(const std::string& authority);
// Ok when it does, else "not a valid host: \"<authority>\"": an authority given as it is, not in
// a URL (a connection's, a service's).
Status checkHostText(const std::string& authority);

// The URL that a Location header names, relative to the URL that was asked for: a location with
// a scheme of its own comes back unchanged (parseHttpUrl then says whether it can be fetched).
std::string resolveLocation(const std::string& base, const std::string& location);

struct HostAndPort {
  std::string name;  // without brackets for an IPv6 literal
  std::string port;  // the default when the authority has none
};

// Splits an authority: "h", "h:8080", "[::1]" or "[::1]:8080".
HostAndPort splitHostAndPort(const std::string& authority, const std::string& defaultPort = "http");
