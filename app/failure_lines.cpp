#include "app/failure_lines.h"

#include <algorithm>
#include <map>
#include <utility>

#include "base/printable.h"
#include "http/url.h"

namespace {

std::string originOf(const FileError& file) {
  HttpUrl url;
  if (file.url.empty() || !parseHttpUrl(file.url, url).ok()) return "";
  return url.origin.authority;
}

void eraseAll(std::string& text, const std::string& piece) {
  if (piece.empty()) return;
  for (std::size_t at; (at = text.find(piece)) != std::string::npos;) text.erase(at, piece.size());
}

}  // namespace

std::string causeOf(const FileError& file) {
  std::string cause = file.reason;
  for (const std::string& named : {file.url, originOf(file)})
    for (const char* before : {" from ", " to ", " "})
      if (!named.empty()) eraseAll(cause, before + named);
  return cause;
}

std::vector<std::string> failureLines(const std::vector<FileError>& files, const std::string& what,
                                      bool fold) {
  std::vector<std::string> lines;
  // Per origin and cause: how many files were named, and the place of the cause among the others.
  std::map<std::pair<std::string, std::string>, std::size_t> named;
  std::vector<std::pair<std::pair<std::string, std::string>, std::size_t>> folded;
  for (const FileError& file : files) {
    if (fold) {
      const auto key = std::make_pair(originOf(file), causeOf(file));
      if (++named[key] > kLinesPerCause) {
        auto it = std::find_if(folded.begin(), folded.end(),
                               [&key](const auto& entry) { return entry.first == key; });
        if (it == folded.end())
          folded.push_back({key, 1});
        else
          ++it->second;
        continue;
      }
    }
    lines.push_back(file.path + ": " + printable(file.reason));
  }
  for (const auto& [key, count] : folded)
    lines.push_back("\u2026 and " + std::to_string(count) + " more " + what +
                    (key.first.empty() ? "" : " from " + key.first) + ": " + printable(key.second));
  return lines;
}
