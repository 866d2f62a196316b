#include "service/collection_json.h"

#include <memory>

#include "collection/json_reader.h"
#include "http/batch.h"

Status downloadCollectionJson(HttpClient& client, const std::string& jsonUrl,
                              const CollectionFolder& folder, Collection& collection) {
  return downloadCollectionJsons(client, {{&jsonUrl, &folder, &collection}})[0];
}

std::vector<Status> downloadCollectionJsons(HttpClient& client,
                                            const std::vector<CollectionJsonFetch>& fetches,
                                            StoredDigests* digests) {
  std::vector<Status> statuses(fetches.size(), Status::failure("not fetched"));
  try {
    std::vector<FetchRequest> requests;
    std::vector<std::shared_ptr<Collection>> read;
    auto hooks = std::make_shared<FetchHooks>();
    // The check runs on a storing thread while this one waits in fetchFiles, after `read` is made.
    hooks->check = [&read](std::size_t index, const std::string& body) {
      return readCollectionJsonAnswer(*read[index], body);
    };
    for (const CollectionJsonFetch& fetch : fetches) {
      auto group = std::make_shared<FetchGroup>();
      group->folder = fetch.folder->rootFolder();
      group->asText = true;
      group->maxBytes = kMaxJsonBytes;
      group->digest = digests != nullptr;
      // 0.json is never fetched again once stored: an answer that does not read (an error page
      // sent with 200, a count of 2.5) would fail every later run. The model the check reads is
      // the one the run goes on with: the file is not read again.
      group->hooks = hooks;
      requests.emplace_back(std::move(group), *fetch.jsonUrl, kJsonFileName,
                            static_cast<std::uint32_t>(read.size()));
      read.push_back(std::make_shared<Collection>(fetch.collection->identifier));
    }
    const std::vector<FetchResult> results = fetchFiles(client, requests);
    if (digests) *digests = digestsOf(results);
    for (std::size_t i = 0; i < fetches.size(); ++i) {
      statuses[i] = results[i].status;
      if (!statuses[i].ok()) continue;
      fetches[i].collection->imageSet = std::move(read[i]->imageSet);
      fetches[i].collection->coordSystems = std::move(read[i]->coordSystems);
    }
  } catch (const std::exception& error) {
    for (Status& status : statuses) status = Status::failure(error.what());
  }
  return statuses;
}
