#include "app/collection_entry.h"

#include <cctype>
#include <vector>

#include "base/text.h"

namespace {

// The maximal runs of characters other than `delimiter`, in order: a run of several delimiters
// separates once, and one at either end gives no empty piece.
std::vector<std::string> piecesBetween(const std::string& text, char delimiter) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while ((start = text.find_first_not_of(delimiter, start)) != std::string::npos) {
    std::size_t end = std::min(text.find(delimiter, start), text.size());
    pieces.push_back(text.substr(start, end - start));
    start = end;
  }
  return pieces;
}

// The identifier becomes a folder path: it must name one entry of the current directory.
bool isSafeFolderName(const std::string& name) {
  if (name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  return true;
}

// The identifier of a "cid=" parameter of the URL's query, when it is a bare identifier.
std::string cidParameter(const std::string& url) {
  const std::string beforeFragment = url.substr(0, url.find('#'));
  const std::size_t query = beforeFragment.find('?');
  if (query == std::string::npos) return "";
  for (const std::string& parameter : piecesBetween(beforeFragment.substr(query + 1), '&'))
    if (parameter.rfind("cid=", 0) == 0 && isBareIdentifier(parameter.substr(4)))
      return parameter.substr(4);
  return "";
}

}  // namespace

std::string collectionIdFromUrl(const std::string& url) {
  // A fragment is the viewer page's own business, never part of the identifier.
  std::vector<std::string> pieces = piecesBetween(url.substr(0, url.find('#')), '=');
  if (pieces.size() != 2 || !isSafeFolderName(pieces[1])) return "";
  return pieces[1];
}

bool isBareIdentifier(const std::string& text) {
  static const std::size_t kGroups[] = {8, 4, 4, 4, 12};
  std::size_t at = 0;
  for (std::size_t group = 0; group < 5; ++group) {
    if (group > 0 && (at >= text.size() || text[at++] != '-')) return false;
    for (std::size_t i = 0; i < kGroups[group]; ++i, ++at)
      if (at >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[at]))) return false;
  }
  return at == text.size();
}

std::string identifierOf(const std::string& collection) {
  if (isBareIdentifier(collection)) return collection;
  const std::string id = collectionIdFromUrl(collection);
  return id.empty() ? cidParameter(collection) : id;
}

std::uint64_t identifierHash(const std::string& identifier) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : lowerCase(identifier)) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

bool inShard(const std::string& identifier, const Shard& shard) {
  return identifierHash(identifier) % shard.count == shard.index - 1;
}
