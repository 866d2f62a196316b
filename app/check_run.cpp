/*
 * Walks the collection list, checks the folders it names and turns the outcome into an exit
 * status. An entry goes through identifierOf, then TakenIdentifiers, then checkOne, so an entry
 * outside the shard or already seen never reaches the disk check.
 */
#include "app/check_run.h"

#include <iostream>

#include "app/collection_entry.h"
#include "app/download.h"
#include "base/printable.h"
#include "manifest/check.h"

namespace {

std::string counted(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Checks one folder and prints its lines; true when it is intact.
bool checkOne(const std::string& id) {
  const FolderCheck check = checkCollectionFolder(CollectionFolder(id), id);
  if (check.folderFound && check.record == FolderRecord::Source::none)
    std::cout << id << ": no manifest: checked by the readers alone" << std::endl;
  if (check.record == FolderRecord::Source::sums)
    std::cout << id << ": no manifest: checked against SHA256SUMS and by the readers" << std::endl;
  for (const FileError& problem : check.problems)
    std::cerr << printable(problem.path + ": " + problem.reason) << std::endl;
  if (check.problems.empty())
    std::cout << id << ": " << counted(check.files, "file", "files") << ", all intact" << std::endl;
  else
    std::cout << id << ": " << counted(check.problems.size(), "problem", "problems") << std::endl;
  return check.problems.empty();
}

}  // namespace

int runCheck(const ServiceSettings& settings, CollectionList& list, const Shard& shard) {
  TakenIdentifiers taken(shard);
  std::size_t intact = 0, damaged = 0;
  int status = 0;
  for (NamedCollection named;;) {
    try {
      if (!list.next(named)) break;
    } catch (const std::exception& error) {
      // The list cannot be read on, so the loop ends, but the collections already checked still
      // get their tally. Status 2 then stands, even if some were damaged, because 1 is set only
      // over 0.
      std::cerr << printable(error.what()) << std::endl;
      status = 2;
      break;
    }
    const std::string id = identifierOf(named.text);
    // An entry without an identifier has no hash to place it in a shard, so it is reported and
    // counted as damaged in whichever shard runs.
    if (id.empty()) {
      std::cerr << invalidEntryLine(settings, named) << std::endl;
      ++damaged;
      continue;
    }
    // Skipped entries enter neither count, so a shard that receives no collection returns 0.
    if (!taken.take(id)) continue;
    ++(checkOne(id) ? intact : damaged);
  }
  if (intact + damaged > 1)
    std::cerr << counted(intact + damaged, "collection", "collections") << ": " << intact
              << " intact, " << damaged << " with problems" << std::endl;
  // namedNone() has its meaning only after next() has returned false, which status 0 ensures here.
  if (status == 0 && list.namedNone()) {
    std::cerr << printable(list.namedNoneLine()) << std::endl;
    return 2;
  }
  if (status == 0 && damaged > 0) status = 1;
  return status;
}
