#include "http/collection_json.h"

#include <iostream>

#include "collection/folder.h"
#include "collection/json_reader.h"
#include "collection/printable.h"
#include "http/batch.h"

namespace {

constexpr std::uint64_t kMaxJsonBytes = 256ull * 1024 * 1024;

}  // namespace

bool downloadCollectionJson(boost::asio::io_context& io, const ServiceSettings& settings,
                            const std::string& jsonUrl, const std::string& folder) {
  try {
    FetchOptions options;
    options.timeout = settings.timeout;
    FetchRequest request;
    request.url = jsonUrl;
    request.file = joinPath(folder, kJsonFileName);
    request.asText = true;
    request.maxBytes = kMaxJsonBytes;
    // 0.json is never fetched again once stored: an answer that holds no JSON value (an error
    // page sent with 200) would fail every later run.
    request.check = [](const std::string& path) { return jsonValueProblem(readTextFile(path)); };
    FetchResult result = fetchFiles(io, {request}, options)[0];
    if (!result.ok) std::cerr << printable(result.error) << std::endl;
    return result.ok;
  } catch (const std::exception& error) {
    std::cerr << printable(error.what()) << std::endl;
    return false;
  }
}
