// Fetching the files of a collection folder that are not there yet.
#pragma once

#include <vector>

#include "base/status.h"
#include "http/batch.h"
#include "http/client.h"

// Fetches every request whose file does not exist yet (an existing entry of any kind counts as
// present), in the given order; returns the files still missing, with why, by the requests' kind
// (kinds 0 .. kinds - 1). No connection is made when nothing is missing.
std::vector<std::vector<FileError>> fetchMissingFiles(HttpClient& client,
                                                      std::vector<FetchRequest> wanted,
                                                      std::size_t kinds,
                                                      const FetchProgress& progress);
