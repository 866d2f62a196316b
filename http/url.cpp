#include "http/url.h"

#include <algorithm>
#include <cctype>

#include "base/text.h"

namespace {

bool mayStandInRequestLine(unsigned char byte) { return byte > 0x20 && byte < 0x7F; }

// Length of the scheme before its ":" (letter, then letters, digits, "+", "-", "."), 0 when the
// text does not begin with one.
std::size_t schemeLength(const std::string& url) {
  if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return 0;
  std::size_t i = 1;
  while (i < url.size() && (std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' ||
                            url[i] == '-' || url[i] == '.'))
    ++i;
  return i < url.size() && url[i] == ':' ? i : 0;
}

// Where the user information of the text starts: after "://" when that stands before `at`.
std::size_t userInfoStart(const std::string& text, std::size_t at) {
  const std::size_t scheme = text.find("://");
  return scheme == std::string::npos || scheme > at ? 0 : scheme + 3;
}

}  // namespace

std::string maskUserInfoEndingAt(const std::string& text, std::size_t at) {
  if (at == std::string::npos || at >= text.size()) return text;
  const std::size_t colon = std::min(text.find(':', userInfoStart(text, at)), at);
  return text.substr(0, colon) + ":***" + text.substr(at);
}

std::string maskUserInfo(const std::string& url) {
  const std::size_t start = userInfoStart(url, url.size());
  const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
  if (end == 0) return url;
  const std::size_t at = url.rfind('@', end - 1);
  return at == std::string::npos || at < start ? url : maskUserInfoEndingAt(url, at);
}

Status parseHttpUrl(const std::string& url, HttpUrl& parsed) {
  const std::size_t length = schemeLength(url);
  const std::string scheme = lowerCase(url.substr(0, length));
  // Made only for a message: the common case, a URL that parses, needs none.
  auto shown = [&url] { return maskUserInfo(url); };
  if (length > 0 && scheme != "http" && scheme != "https")
    return Status::failure("unsupported scheme \"" + url.substr(0, length) + "\" in " + shown());
  if (length == 0 || url.compare(length, 3, "://") != 0)
    return Status::failure("not an http:// or https:// URL: \"" + shown() + "\"");
  const std::size_t start = length + 3;
  const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
  parsed.origin.tls = scheme == "https";
  parsed.origin.authority = url.substr(start, end - start);
  const std::string& authority = parsed.origin.authority;
  if (authority.empty())
    return Status::failure("not an http:// or https:// URL: \"" + shown() + "\"");
  if (authority.find('@') != std::string::npos)
    return Status::failure("not fetching a URL with user information: \"" + shown() + "\"");
  if (!isValidHostText(authority)) return Status::failure("not a valid host in " + shown());
  parsed.target = url.substr(end, url.find('#', end) - end);
  if (parsed.target.empty() || parsed.target[0] != '/') parsed.target = "/" + parsed.target;
  return Status::success();
}

Status checkHostText(const std::string& authority) {
  if (isValidHostText(authority)) return Status::success();
  return Status::failure("not a valid host: \"" + authority + "\"");
}

std::string percentEncodePath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(path.size());
  for (unsigned char byte : path) {
    if (mayStandInRequestLine(byte)) {
      encoded += static_cast<char>(byte);
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

bool isValidHostText(const std::string& host) {
  for (unsigned char byte : host)
    if (!mayStandInRequestLine(byte)) return false;
  return !host.empty();
}

std::string resolveLocation(const std::string& base, const std::string& location) {
  if (schemeLength(location) > 0) return location;
  HttpUrl from;
  static_cast<void>(parseHttpUrl(base, from));  // `base` is a URL that was fetched
  const std::string scheme = from.origin.tls ? "https:" : "http:";
  if (location.rfind("//", 0) == 0) return scheme + location;
  const std::string origin = from.origin.text();
  if (location.rfind('/', 0) == 0) return origin + location;
  const std::string path = from.target.substr(0, from.target.find('?'));
  return origin + path.substr(0, path.rfind('/') + 1) + location;
}

HostAndPort splitHostAndPort(const std::string& host, const std::string& defaultPort) {
  if (!host.empty() && host[0] == '[') {
    std::size_t close = host.find(']');
    if (close != std::string::npos) {
      std::string rest = host.substr(close + 1);
      return {host.substr(1, close - 1),
              rest.size() > 1 && rest[0] == ':' ? rest.substr(1) : defaultPort};
    }
  }
  std::size_t colon = host.rfind(':');
  if (colon == std::string::npos || host.find(':') != colon) return {host, defaultPort};
  return {host.substr(0, colon), colon + 1 < host.size() ? host.substr(colon + 1) : defaultPort};
}
