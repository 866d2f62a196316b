#include "service/collection_json.h"

#include "collection/json_reader.h"
#include "http/batch.h"

Status downloadCollectionJson(HttpClient& client, const std::string& jsonUrl,
                              const CollectionFolder& folder, Collection& collection) {
  try {
    FetchRequest request(jsonUrl, folder.jsonFile());
    request.asText = true;
    request.maxBytes = kMaxJsonBytes;
    // 0.json is never fetched again once stored: an answer that does not read (an error page
    // sent with 200, a count of 2.5) would fail every later run. The model the check reads is the
    // one the run goes on with: the file is not read again. The check runs on a storing thread
    // while this one waits in fetchFiles.
    auto read = std::make_shared<Collection>(collection.identifier);
    request.check = [read](const std::string& body) {
      return readCollectionJsonAnswer(*read, body);
    };
    Status status{fetchFiles(client, {request})[0].error};
    if (status.ok()) {
      collection.imageSet = std::move(read->imageSet);
      collection.coordSystems = std::move(read->coordSystems);
    }
    return status;
  } catch (const std::exception& error) {
    return Status{error.what()};
  }
}
