// What names a collection: a viewer URL or a bare identifier, and the identifier it gives.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "app/command_line.h"
#include "base/text.h"

// The text after the one "=" run of the URL (cut at a "#"), when there is exactly one and it
// stands between two non-empty pieces; otherwise, or when the text could not serve as a folder
// name in the current directory (".", "..", a "/", "\\" or a control character), "".
std::string collectionIdFromUrl(const std::string& url);

// 8-4-4-4-12 hexadecimal digits, either case.
bool isBareIdentifier(const std::string& text);

// The identifier a collection names: a bare identifier as written; a viewer URL by
// collectionIdFromUrl, or else by a cid=<bare identifier> among the parameters of its query
// ("view.aspx?cid=GUID&lang=en", as a browser shows it); "" when it names none.
std::string identifierOf(const std::string& collection);

// FNV-1a 64 of the identifier in lower case: a hash every machine computes alike.
std::uint64_t identifierHash(const std::string& identifier);
// Whether the identifier falls in the shard: its hash modulo the count is the index - 1.
bool inShard(const std::string& identifier, const Shard& shard);

// Which collections of its lists a run takes: those of its shard, each identifier once whatever
// its case (the service takes either; the first spelling names the folder).
class TakenIdentifiers {
 public:
  explicit TakenIdentifiers(const Shard& shard) : shard_(shard) {}
  // True the first time an identifier of the shard comes, in any case.
  bool take(const std::string& identifier) {
    return inShard(identifier, shard_) && taken_.insert(lowerCase(identifier)).second;
  }

 private:
  Shard shard_;
  std::unordered_set<std::string> taken_;  // in lower case
};
