// Fetching the files of a collection folder that are not there yet.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "base/sha256.h"
#include "base/status.h"
#include "http/batch.h"
#include "http/client.h"

// What became of the files of one kind.
struct KindOfFiles {
  std::vector<FileError> missing;             // still missing, with why
  std::vector<std::uint32_t> missingIndices;  // the FetchRequest::index of each, in that order
  std::vector<FileDigest> stored;  // stored by this fetch, for requests that asked for a digest
};

// Fetches every request whose file does not exist yet (an existing entry of any kind counts as
// present), and those whose file is among `again` (fetched in its place), in the given order;
// returns what became of them by the requests' kind (kinds 0 .. kinds - 1). No connection is made
// when nothing is missing.
std::vector<KindOfFiles> fetchMissingFiles(HttpClient& client, std::vector<FetchRequest> wanted,
                                           std::size_t kinds, const FetchProgress& progress,
                                           const std::unordered_set<std::string>* again = nullptr);
