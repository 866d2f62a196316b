#include "http/service_settings.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace {

void override(std::string& setting, const char* variable) {
  const char* value = std::getenv(variable);
  if (value && *value) setting = value;
}

}  // namespace

ServiceSettings serviceNamesFromEnvironment() {
  ServiceSettings settings;
  override(settings.serviceConnectHost, "VANTORA_CONNECT_HOST");
  override(settings.serviceHostName, "VANTORA_HOST");
  override(settings.serviceNamespaceUri, "VANTORA_NAMESPACE");
  return settings;
}

ServiceSettings serviceSettingsFromEnvironment() {
  ServiceSettings settings = serviceNamesFromEnvironment();
  if (const char* value = std::getenv("VANTORA_TIMEOUT"); value && *value) {
    char* end = nullptr;
    double seconds = std::strtod(value, &end);
    if (*end != '\0' || !(seconds > 0) || !std::isfinite(seconds) || seconds > 1e6)
      throw std::runtime_error(
          std::string("VANTORA_TIMEOUT must be a positive number of seconds, not \"") + value +
          "\"");
    settings.timeout = std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000)));
  }
  return settings;
}
