/*
 * Settings are built in layers: the member defaults, then the three name variables, then time-out
 * and retries, each from its option or else from its variable. Both text readers write their
 * output only on success, and a variable they refuse makes the full build throw rather than fall
 * back to the default.
 */
#include "service/service_settings.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace {

void override(std::string& setting, const char* variable) {
  const char* value = std::getenv(variable);
  // A variable set to an empty text counts as unset, so the default stays.
  if (value && *value) setting = value;
}

// The variable's value, when it is set to something.
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

}  // namespace

bool readSeconds(const std::string& text, bool zero, std::chrono::milliseconds& time) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  // strtod also takes "inf" and "nan", which isfinite refuses, and it stops at trailing text, so
  // "5s" leaves end at the s.
  if (*end != '\0' || !std::isfinite(seconds) || !(seconds > 0 || (zero && seconds == 0)) ||
      seconds > 1e6)
    return false;
  // Rounding up keeps a tiny positive time from becoming 0: 0.0001 s gives 0.1, then 1 ms.
  time = std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000)));
  return true;
}

bool readRetries(const std::string& text, int& retries) {
  // Length and digits are checked first, so that stoi cannot throw; "07" gives 7, "11" is refused.
  if (text.empty() || text.size() > 2 ||
      text.find_first_not_of("0123456789") != std::string::npos || std::stoi(text) > kMaxRetries)
    return false;
  retries = std::stoi(text);
  return true;
}

ServiceSettings serviceNamesFromEnvironment() {
  ServiceSettings settings;
  override(settings.serviceConnectHost, "VANTORA_CONNECT_HOST");
  override(settings.serviceHostName, "VANTORA_HOST");
  override(settings.serviceNamespaceUri, "VANTORA_NAMESPACE");
  return settings;
}

ServiceSettings serviceSettingsFromEnvironment(const SettingOptions& options) {
  ServiceSettings settings = serviceNamesFromEnvironment();
  if (options.timeout) {
    settings.timeout = *options.timeout;
  } else if (const auto text = variable("VANTORA_TIMEOUT");
             text && !readSeconds(*text, false, settings.timeout)) {
    throw std::runtime_error("VANTORA_TIMEOUT must be a positive number of seconds, not \"" +
                             *text + "\"");
  }
  if (options.retries) {
    settings.retries = *options.retries;
  } else if (const auto text = variable("VANTORA_RETRIES");
             text && !readRetries(*text, settings.retries)) {
    throw std::runtime_error("VANTORA_RETRIES must be a whole number from 0 to 10, not \"" + *text +
                             "\"");
  }
  settings.userAgent = options.userAgent.value_or("");
  return settings;
}
