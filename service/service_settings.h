// Where the collection service is and how long to wait on it: built-in defaults, each of which an
// environment variable overrides without rebuilding.
#pragma once

#include <chrono>
#include <string>

struct ServiceSettings {
  std::string serviceConnectHost =
      "ws.vantora.net";                         // VANTORA_CONNECT_HOST: resolved, connected to
  std::string serviceHostName = "vantora.net";  // VANTORA_HOST: sent as Host, shown to users
  std::string serviceNamespaceUri = "http://vantora.net/webservices/";  // VANTORA_NAMESPACE
  std::chrono::milliseconds timeout{
      60000};       // VANTORA_TIMEOUT, seconds: longest silence on a socket
  int retries = 3;  // VANTORA_RETRIES: rounds of asking again after transient failures, 0 to 10
};

// The defaults with the environment's overrides of the names (and the namespace), the time-out
// left at its default: what the usage text needs, without a way to fail.
ServiceSettings serviceNamesFromEnvironment();

// All settings with the environment's overrides. Throws std::runtime_error when VANTORA_TIMEOUT
// is not a positive number of seconds or VANTORA_RETRIES not a whole number from 0 to 10.
ServiceSettings serviceSettingsFromEnvironment();
