#include "service/service_settings.h"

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

namespace {

int retriesFromEnvironment() {
  const char* value = std::getenv("VANTORA_RETRIES");
  if (!value || !*value) return ServiceSettings().retries;
  const std::string text = value;
  if (text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(text) > 10)
    throw std::runtime_error("VANTORA_RETRIES must be a whole number from 0 to 10, not \"" + text +
                             "\"");
  return std::stoi(text);
}

}  // namespace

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
  settings.retries = retriesFromEnvironment();
  return settings;
}
