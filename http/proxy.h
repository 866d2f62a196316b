// Proxies as curl and wget read them from the environment: http_proxy, https_proxy and no_proxy
// (the last two also in upper case, the lower-case one winning; HTTP_PROXY is never read).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "http/url.h"

struct ProxyServer {
  std::string authority;      // where to connect: "host:port"
  std::string authorization;  // "Basic ..." from credentials in the URL, or ""
  std::string name;           // for messages: "http://host:port", never the credentials
  std::string variable;       // the environment variable that named it, for messages
};

struct ProxySettings {
  std::optional<ProxyServer> http;   // for http:// URLs: absolute-form requests through it
  std::optional<ProxyServer> https;  // for https:// URLs: a CONNECT tunnel through it
  // Host names or domain suffixes, IP addresses or ranges ("10.0.0.0/8", "fe80::/10"), each maybe
  // with ":port"; an address is matched as an address, a name as a name.
  std::vector<std::string> noProxy;
};

// Reads a proxy URL: "[http://][user:password@]host[:port][/]" (port 1080 when none; user and
// password percent-decoded), named by `variable`. Throws std::runtime_error naming `variable` when
// it is none.
ProxyServer parseProxyUrl(const std::string& url, const std::string& variable);

// The environment's proxies. Throws std::runtime_error naming the variable that is malformed.
ProxySettings proxySettingsFromEnvironment();

// The proxy that a request to the origin goes through, or none when there is no such proxy or
// no_proxy names its host ("*" names every host).
const ProxyServer* proxyFor(const ProxySettings& settings, const Origin& origin);
