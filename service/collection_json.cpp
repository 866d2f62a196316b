#include "service/collection_json.h"

#include "collection/json_reader.h"
#include "http/batch.h"

Status downloadCollectionJson(HttpClient& client, const std::string& jsonUrl,
                              const CollectionFolder& folder, const std::string& identifier) {
  try {
    FetchRequest request(jsonUrl, folder.jsonFile());
    request.asText = true;
    request.maxBytes = kMaxJsonBytes;
    // 0.json is never fetched again once stored: an answer that does not read (an error page
    // sent with 200, a count of 2.5) would fail every later run.
    request.check = [identifier](const std::string& body) {
      return collectionJsonProblem(body, identifier);
    };
    return Status{fetchFiles(client, {request})[0].error};
  } catch (const std::exception& error) {
    return Status{error.what()};
  }
}
