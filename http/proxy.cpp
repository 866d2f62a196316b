/*
 * Works out from the environment which proxy, if any, a connection to an origin goes through. The
 * variables are parsed into settings once, and a malformed proxy URL throws there. For each
 * origin, proxyFor then picks the proxy by scheme and drops it when an exception entry names the
 * host. Host names are matched by domain suffix, addresses by value or by range.
 */
#include "http/proxy.h"

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

#include "base/base64.h"
#include "base/text.h"
#include "http/url.h"

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // The cast matters: std::tolower is undefined for a negative char.
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Percent-decoding of user and password; false on a broken escape.
bool percentDecoded(const std::string& text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text, so "%4" at the end is refused. "%40" gives 4 * 16 + 0
    // = 64, which is "@". On failure `out` keeps what was decoded so far.
    if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0)
      return false;
    out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
    i += 2;
  }
  return true;
}

// The first set variable of the two, lower case first; "" when neither is. `upper` may be null.
std::string environment(const char* lower, const char* upper, std::string& used) {
  for (const char* name : {lower, upper}) {
    const char* value = name ? std::getenv(name) : nullptr;
    // A variable set to nothing counts as unset, so the upper-case name is still tried.
    if (value && *value) {
      used = name;
      return value;
    }
  }
  return "";
}

std::optional<ProxyServer> proxyFromEnvironment(const char* lower, const char* upper) {
  std::string variable;
  std::string value = environment(lower, upper, variable);
  if (value.empty()) return std::nullopt;
  return parseProxyUrl(value, variable);
}

// An IP address entry ("10.0.0.1", "::1") or range ("10.0.0.0/8", "fe80::/10") and whether it
// holds the address. An entry that is neither holds none.
bool holdsAddress(const std::string& entry, const boost::asio::ip::address& address) {
  const std::size_t slash = entry.find('/');
  boost::system::error_code error;
  const boost::asio::ip::address pattern =
      boost::asio::ip::make_address(entry.substr(0, slash), error);
  // IPv4 and IPv6 never match each other, and the byte comparison below needs both arrays to be of
  // one length.
  if (error || pattern.is_v4() != address.is_v4()) return false;
  if (slash == std::string::npos) return pattern == address;
  const std::string bits = entry.substr(slash + 1);
  const unsigned width = pattern.is_v4() ? 32 : 128;
  // The length and digit checks come before std::stoul, which would throw on text without digits
  // or on a number too large.
  if (bits.empty() || bits.size() > 3 ||
      bits.find_first_not_of("0123456789") != std::string::npos || std::stoul(bits) > width)
    return false;
  unsigned left = static_cast<unsigned>(std::stoul(bits));
  // Compares the leading `left` bits byte by byte. For "fe80::/10" the first byte is compared
  // whole, then left is 2 and the mask 0xC0, so febf:: is held and fec0:: is not. With /0 the loop
  // never runs and each address of that family is held.
  auto compare = [&left](const auto& a, const auto& b) {
    for (std::size_t i = 0; i < a.size() && left > 0; ++i, left -= std::min(left, 8u)) {
      const unsigned mask = left >= 8 ? 0xFFu : (0xFFu << (8 - left)) & 0xFFu;
      if ((a[i] & mask) != (b[i] & mask)) return false;
    }
    return true;
  };
  return pattern.is_v4() ? compare(pattern.to_v4().to_bytes(), address.to_v4().to_bytes())
                         : compare(pattern.to_v6().to_bytes(), address.to_v6().to_bytes());
}

bool isAddressEntry(const std::string& name) {
  boost::system::error_code error;
  boost::asio::ip::make_address(name.substr(0, name.find('/')), error);
  return !error;
}

bool namesHost(const std::string& entry, const HostAndPort& target) {
  if (entry == "*") return true;
  HostAndPort pattern = splitHostAndPort(entry, "");
  // An entry without a port covers all ports; otherwise the ports are compared as text.
  if (!pattern.port.empty() && pattern.port != target.port) return false;
  // An address is named by addresses and ranges, never by the domain-suffix rule (".1" would
  // otherwise name 127.0.0.1); a name only by names.
  boost::system::error_code error;
  const boost::asio::ip::address address = boost::asio::ip::make_address(target.name, error);
  if (!error) return holdsAddress(pattern.name, address);
  if (isAddressEntry(pattern.name)) return false;
  std::string suffix = lowerCase(pattern.name);
  // ".example.com" and "example.com" mean the same: the domain itself and the names below it.
  if (!suffix.empty() && suffix[0] == '.') suffix.erase(0, 1);
  const std::string host = lowerCase(target.name);
  // An entry of just "." is empty by now and would otherwise name hosts that end in a dot.
  if (suffix.empty()) return false;
  // The character before the suffix must be a dot: "a.example.com" matches "example.com",
  // "notexample.com" does not.
  return host == suffix || (host.size() > suffix.size() &&
                            host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0 &&
                            host[host.size() - suffix.size() - 1] == '.');
}

}  // namespace

ProxyServer parseProxyUrl(const std::string& url, const std::string& variable) {
  // The credentials run to the last "@", whatever they hold: none of them is ever shown.
  const std::string shown = maskUserInfoEndingAt(url, url.rfind('@'));
  // It always throws; the return type only lets callers write `return refuse(...)`. The message
  // shows the masked URL.
  auto refuse = [&](const std::string& why) -> ProxyServer {
    throw std::runtime_error(variable + " is not a usable proxy URL (" + why + "): \"" + shown +
                             "\"");
  };
  std::string rest = url;
  // The scheme may be left out: "proxy:3128" is read as an http proxy.
  std::size_t scheme = rest.find("://");
  if (scheme != std::string::npos) {
    if (lowerCase(rest.substr(0, scheme)) != "http") return refuse("only http:// proxies");
    rest = rest.substr(scheme + 3);
  }
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  ProxyServer proxy;
  // The last "@" ends the credentials, so a password may hold an unescaped one.
  std::size_t at = rest.rfind('@');
  if (at != std::string::npos) {
    std::string user, password;
    std::string credentials = rest.substr(0, at);
    // The first colon ends the user, so the password may contain more. Decoding follows both
    // splits, so an escaped "@" or ":" cannot move them.
    std::size_t colon = credentials.find(':');
    if (!percentDecoded(credentials.substr(0, colon), user) ||
        !percentDecoded(colon == std::string::npos ? "" : credentials.substr(colon + 1), password))
      return refuse("broken percent escape");
    proxy.authorization = "Basic " + base64(user + ":" + password);
    rest = rest.substr(at + 1);
  }
  // One trailing slash is already gone, so a slash still here means a path, which is refused.
  if (rest.empty() || rest.find('/') != std::string::npos || !isValidHostText(rest))
    return refuse("no host");
  HostAndPort host = splitHostAndPort(rest, "1080");
  // At most five digits reach std::stoi, which keeps it from overflowing; 99999 passes that test
  // and fails the range.
  if (host.name.empty() || host.port.empty() ||
      host.port.find_first_not_of("0123456789") != std::string::npos || host.port.size() > 5 ||
      std::stoi(host.port) == 0 || std::stoi(host.port) > 65535)
    return refuse("bad port");
  // A colon in the name marks an IPv6 address, which needs its brackets back: "::1" and "3128"
  // give "[::1]:3128".
  proxy.authority = (host.name.find(':') != std::string::npos ? "[" + host.name + "]" : host.name) +
                    ":" + host.port;
  // Built without the credentials, so it can appear in failure messages.
  proxy.name = "http://" + proxy.authority;
  proxy.variable = variable;
  return proxy;
}

ProxySettings proxySettingsFromEnvironment() {
  ProxySettings settings;
  // Never HTTP_PROXY: a CGI program finds a request's "Proxy:" header there (httpoxy), and curl
  // and wget read only the lower-case name for plain http too.
  settings.http = proxyFromEnvironment("http_proxy", nullptr);
  settings.https = proxyFromEnvironment("https_proxy", "HTTPS_PROXY");
  std::string variable;
  std::string list = environment("no_proxy", "NO_PROXY", variable);
  std::size_t start = 0;
  while (start <= list.size() && !list.empty()) {
    // The last entry has no comma and runs to the end; start then passes list.size() and ends the
    // loop. For "a, ,b" the blank entry is dropped.
    std::size_t comma = std::min(list.find(',', start), list.size());
    std::string entry = trimmed(list.substr(start, comma - start));
    if (!entry.empty()) settings.noProxy.push_back(entry);
    start = comma + 1;
  }
  return settings;
}

// Null means a direct connection. The pointer leads into `settings`, which must outlive its use.
const ProxyServer* proxyFor(const ProxySettings& settings, const Origin& origin) {
  const std::optional<ProxyServer>& proxy = origin.tls ? settings.https : settings.http;
  if (!proxy) return nullptr;
  // The scheme's default port is filled in, so an entry "h:443" also names a TLS origin written
  // without a port.
  const HostAndPort target = splitHostAndPort(origin.authority, origin.tls ? "443" : "80");
  for (const std::string& entry : settings.noProxy)
    if (namesHost(entry, target)) return nullptr;
  return &*proxy;
}
