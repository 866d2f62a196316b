#include "http/url.h"

#include <OgreString.h>
#include <OgreStringConverter.h>
#include <OgreStringVector.h>

namespace {

const std::string kHttpPrefix = "http://";

bool mayStandInRequestLine(unsigned char byte) { return byte > 0x20 && byte < 0x7F; }

}  // namespace

std::string hostOfUrl(const std::string& url) {
  Ogre::StringVector pieces = Ogre::StringUtil::split(url, "/", 0);
  return pieces.size() < 2 ? std::string() : pieces[1];
}

std::string pathOfUrl(const std::string& url, std::string host) {
  if (host.empty()) host = hostOfUrl(url);
  return url.substr(kHttpPrefix.size() + host.size());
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

bool isHttpsUrl(const std::string& url) { return url.rfind("https://", 0) == 0; }

std::string resolveLocation(const std::string& base, const std::string& location) {
  if (location.rfind("http://", 0) == 0 || isHttpsUrl(location)) return location;
  const std::string scheme = isHttpsUrl(base) ? "https:" : "http:";
  if (location.rfind("//", 0) == 0) return scheme + location;
  const std::string host = hostOfUrl(base);
  const std::string origin = scheme + "//" + host;
  if (location.rfind('/', 0) == 0) return origin + location;
  std::string path = base.substr(std::min(base.size(), origin.size()));
  path = path.substr(0, path.find_first_of("?#"));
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
