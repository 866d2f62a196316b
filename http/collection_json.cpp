#include "http/collection_json.h"

#include <iostream>

#include "collection/folder.h"
#include "http/batch.h"

bool downloadCollectionJson(boost::asio::io_context& io, const ServiceSettings& settings,
                            const std::string& jsonUrl, const std::string& folder) {
  try {
    FetchOptions options;
    options.timeout = settings.timeout;
    FetchResult result = fetchFiles(io, {{jsonUrl, joinPath(folder, kJsonFileName)}}, options)[0];
    if (!result.ok) std::cerr << result.error << std::endl;
    return result.ok;
  } catch (const std::exception& error) {
    std::cerr << error.what() << std::endl;
    return false;
  }
}
