// The service's GetCollectionData call, whose answer is stored as the collection descriptor.
#pragma once

#include <string>
#include <vector>

#include "base/status.h"
#include "collection/collection_folder.h"
#include "http/client.h"
#include "service/service_settings.h"

// Where the call is posted.
extern const char* const kCollectionDataPath;  // "/vantoraws/VantoraService.asmx"

// The SOAP 1.2 request text: header (five lines) and body (nine lines).
std::string collectionDataBody(const ServiceSettings& settings, const std::string& identifier);
// Through an http proxy the request line carries `form`'s absolute target and its headers.
std::string collectionDataHeader(const ServiceSettings& settings, std::size_t bodyLength,
                                 const RequestForm& form = {kCollectionDataPath, ""});

// Posts the call for the identifier to the service and stores the answer's body as the folder's
// soap.xml, as a text, into the collection folder as opened (CollectionFolder::open). Fails, saying
// why in one line, when the call failed, its answer is not a success or not a descriptor the run
// could use; nothing is stored then, so the next run asks again.
Status requestCollectionData(HttpClient& client, const ServiceSettings& settings,
                             const std::string& identifier, const CollectionFolder& folder);

// The same calls for several identifiers, each stored into its folder: pipelined on one kept-alive
// connection, which is kept warm for the next calls. A call whose answer did not come on it (the
// server closed after fewer, the connection failed, an answer lost its framing) or that the
// server did not act on (429, 503) is made again alone, as requestCollectionData makes it. When
// not one answer comes because the service cannot be reached or stays silent for the time-out,
// every call fails with that line at once (after the retries a refused connection gets), instead
// of waiting as long again for each.
std::vector<Status> requestCollectionDataPipelined(HttpClient& client,
                                                   const ServiceSettings& settings,
                                                   const std::vector<std::string>& identifiers,
                                                   const std::vector<CollectionFolder>& folders);
