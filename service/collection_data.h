// The service's GetCollectionData call, whose answer is stored as the collection descriptor: the
// call's text and the check of its answer; the batch (http/batch.h) sends it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/status.h"
#include "collection/collection_folder.h"
#include "http/client.h"
#include "http/fetch.h"
#include "service/service_settings.h"

// Where the call is posted.
extern const char* const kCollectionDataPath;  // "/vantoraws/VantoraService.asmx"

// The SOAP 1.2 request text: header (five lines) and body (nine lines).
std::string collectionDataBody(const ServiceSettings& settings, const std::string& identifier);
// Through an http proxy the request line carries `form`'s absolute target and its headers.
std::string collectionDataHeader(const ServiceSettings& settings, std::size_t bodyLength,
                                 const RequestForm& form = {kCollectionDataPath, ""});

// Posts the call for each identifier to the service and stores each answer's body as its folder's
// soap.xml, as a text, into the collection folder as opened (CollectionFolder::open). A call fails,
// saying why in one line, when it failed, its answer is not a success (with the reason of a SOAP
// fault, when the answer gives one) or not a descriptor the run could use; nothing is stored then,
// so the next run asks again. `alone`: each call has a connection of its own, half-closed once
// the call is sent, as a lone collection's call always had. Otherwise the calls are pipelined on
// one kept-alive connection, kept warm for the requests after them; when a connection ends before
// a call's answer came (the server closed after fewer, the connection failed, an answer lost its
// framing), that call is made again alone on the next, and the rest follow it there. A call is
// asked again after a wait only when the service did not act on it (a refused connection, 429,
// 503). When not one answer comes because the service cannot be reached or stays silent for the
// time-out, every call fails with that line at once, instead of waiting as long again for each.
// With `digests`, each stored answer's SHA-256, taken from the bytes as they were stored (null
// for a call that stored nothing), goes there in the order of the identifiers. `stored`, when
// given, is told of each answer as it stands stored and checked (on one of the client's storing
// threads, while the other calls go on), with its place in that order and its digest.
using CallStored =
    std::function<void(std::size_t index, const std::shared_ptr<const StoredDigest>& digest)>;
std::vector<Status> requestCollectionData(HttpClient& client, const ServiceSettings& settings,
                                          const std::vector<std::string>& identifiers,
                                          const std::vector<CollectionFolder>& folders, bool alone,
                                          StoredDigests* digests = nullptr,
                                          const CallStored& stored = nullptr);

// The call for one identifier, alone.
Status requestCollectionData(HttpClient& client, const ServiceSettings& settings,
                             const std::string& identifier, const CollectionFolder& folder);
