// Fetching the collection JSON that the descriptor names.
#pragma once

#include <string>

#include "base/status.h"
#include "collection/collection_folder.h"
#include "http/client.h"

// Fetches jsonUrl into the folder's 0.json, as a text. Fails, saying why in one line, when it
// could not be fetched whole with a successful answer (at most 256 MiB) that reads as the
// collection JSON of `identifier`; nothing is stored then, so that the next run asks again.
Status downloadCollectionJson(HttpClient& client, const std::string& jsonUrl,
                              const CollectionFolder& folder, const std::string& identifier);
