// Fetching the collection JSON that the descriptor names.
#pragma once

#include <string>
#include <vector>

#include "base/status.h"
#include "collection/collection.h"
#include "collection/collection_folder.h"
#include "http/client.h"
#include "http/fetch.h"

// Fetches jsonUrl into the folder's 0.json (the folder as opened), as a text, and fills the
// collection's images and coordinate systems from the very bytes stored (as readCollectionJson
// would from the file). Fails, saying why in one line, when it could not be fetched whole with a
// successful answer (at most 256 MiB) that reads as the collection's JSON; nothing is stored then,
// so that the next run asks again, and the collection is left as it was.
Status downloadCollectionJson(HttpClient& client, const std::string& jsonUrl,
                              const CollectionFolder& folder, Collection& collection);

// The JSON of one collection among several fetched together.
struct CollectionJsonFetch {
  const std::string* jsonUrl;
  const CollectionFolder* folder;
  Collection* collection;
};

// The same for several collections in one batch (those sharing an origin share its pipeline),
// with a status for each; with `digests`, as requestCollectionData gives them.
std::vector<Status> downloadCollectionJsons(HttpClient& client,
                                            const std::vector<CollectionJsonFetch>& fetches,
                                            StoredDigests* digests = nullptr);
