// Where the collection service is, how long to wait on it and how the program names itself:
// built-in defaults, each of which an environment variable or an option overrides without
// rebuilding.
#pragma once

#include <chrono>
#include <optional>
#include <string>

struct ServiceSettings {
  std::string serviceConnectHost =
      "ws.vantora.net";                         // VANTORA_CONNECT_HOST: resolved, connected to
  std::string serviceHostName = "vantora.net";  // VANTORA_HOST: sent as Host, shown to users
  std::string serviceNamespaceUri = "http://vantora.net/webservices/";  // VANTORA_NAMESPACE
  std::chrono::milliseconds timeout{
      60000};       // VANTORA_TIMEOUT, --timeout, seconds: longest silence on a socket
  int retries = 3;  // VANTORA_RETRIES, --retries: rounds of asking again after transient failures
  std::string userAgent;  // --user-agent: sent as User-Agent with every request, none when empty
};

// What options set in place of the variables: each given one wins over its variable, which is
// then not read at all.
struct SettingOptions {
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<int> retries;
  std::optional<std::string> userAgent;
};

constexpr int kMaxRetries = 10;

// Seconds, as VANTORA_TIMEOUT and --timeout take them: a positive decimal number up to 1e6 (with
// `zero`, 0 as well), rounded up to milliseconds. False when the text is none.
bool readSeconds(const std::string& text, bool zero, std::chrono::milliseconds& time);
// A whole number from 0 to kMaxRetries. False when the text is none.
bool readRetries(const std::string& text, int& retries);

// The defaults with the environment's overrides of the names (and the namespace), the time-out
// left at its default: what the usage text needs, without a way to fail.
ServiceSettings serviceNamesFromEnvironment();

// All settings with the options' and the environment's overrides. Throws std::runtime_error when
// VANTORA_TIMEOUT is read and is not a positive number of seconds, or VANTORA_RETRIES not a whole
// number from 0 to 10.
ServiceSettings serviceSettingsFromEnvironment(const SettingOptions& options = {});
