/*
 * Prints a line for each failed file and, when folding, counts the files beyond the limit for one
 * origin and cause until end() reports them. Both paths need causeOf(), which makes reasons
 * comparable by cutting out what differs from file to file.
 */
#include "app/failure_lines.h"

#include <algorithm>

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

void FailureLines::add(const FileError& file) {
  if (fold_) {
    Cause key(originOf(file), causeOf(file));
    // Counting comes before the comparison, so the tenth file still gets its line and the eleventh
    // is the first to fold.
    if (++named_[key] > kLinesPerCause) {
      auto it = std::find_if(folded_.begin(), folded_.end(),
                             [&key](const auto& entry) { return entry.first == key; });
      if (it == folded_.end())
        folded_.push_back({std::move(key), 1});
      else
        ++it->second;
      return;
    }
  }
  say_(file.path + ": " + printable(file.reason));
}

void FailureLines::end() {
  // The vector keeps the order in which causes passed the limit, which the sorted map would lose.
  for (const auto& [key, count] : folded_)
    say_("\u2026 and " + std::to_string(count) + " more " + what_ +
         (key.first.empty() ? "" : " from " + key.first) + ": " + printable(key.second));
  folded_.clear();
  named_.clear();
}
