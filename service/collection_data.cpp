/*
 * Builds the SOAP call that asks the service about a collection and hands one such call for each
 * identifier to fetchFiles, which stores the answers. The hooks passed along judge an answer:
 * checkDescriptor turns down a success the run could not use, and faultReasonOf finds the reason
 * in a failed one. The outcome is one status for each identifier, in the order given, and an
 * exception thrown while fetching is turned into statuses too.
 */
#include "service/collection_data.h"

#include <tinyxml.h>

#include <cstring>
#include <memory>

#include "collection/descriptor_reader.h"
#include "http/batch.h"
#include "http/request.h"
#include "http/url.h"

const char* const kCollectionDataPath = "/vantoraws/VantoraService.asmx";

namespace {

constexpr std::size_t kMaxFaultBytes = 64 * 1024;

// Works in one pass, so the ampersand of an inserted entity is not escaped again. Quotes stay as
// they are, which the text of an element allows.
std::string escapeXml(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '&')
      escaped += "&amp;";
    else if (c == '<')
      escaped += "&lt;";
    else if (c == '>')
      escaped += "&gt;";
    else
      escaped += c;
  }
  return escaped;
}

// Compares what follows the last colon, so soap:Reason and Reason match alike, whatever prefix the
// service chose.
bool hasLocalName(const TiXmlElement* element, const char* name) {
  const char* value = element->Value();
  const char* colon = std::strrchr(value, ':');
  return std::strcmp(colon ? colon + 1 : value, name) == 0;
}

// The human-readable reason of a SOAP fault (1.2 Reason/Text, or 1.1 faultstring), if any.
std::string faultReason(const TiXmlElement* element) {
  for (; element; element = element->NextSiblingElement()) {
    if (hasLocalName(element, "faultstring") && element->GetText()) return element->GetText();
    if (hasLocalName(element, "Reason")) {
      for (const TiXmlElement* text = element->FirstChildElement(); text;
           text = text->NextSiblingElement())
        if (hasLocalName(text, "Text") && text->GetText()) return text->GetText();
    }
    // Depth first, in document order. A null first child skips the loop and gives an empty string,
    // which lets the search go on with the next sibling.
    std::string inner = faultReason(element->FirstChildElement());
    if (!inner.empty()) return inner;
  }
  return "";
}

std::string faultReasonOf(const std::string& body) {
  TiXmlDocument document;
  // Whatever was parsed is searched, even when the parse ended in an error: a fault cut off before
  // its closing tags still gives a reason that came before the cut.
  document.Parse(body.c_str());
  return faultReason(document.FirstChildElement());
}

// Says why an answer that is a success is no descriptor the run can go on with, or ok.
Status checkDescriptor(const std::string& body) {
  CollectionInfo info;
  if (Status problem = readDescriptor(body, info); !problem.ok()) return problem;
  for (const std::string* named : {&info.jsonUrl, &info.collectionRoot}) {
    HttpUrl parsed;
    if (Status problem = parseHttpUrl(*named, parsed); !problem.ok()) return problem;
  }
  return Status::success();
}

const char* const kContentType = "Content-Type: application/soap+xml; charset=utf-8\r\n";

}  // namespace

std::string collectionDataBody(const ServiceSettings& settings, const std::string& identifier) {
  return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n") +
         "<soap12:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
         "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\">\n"
         "\t<soap12:Body>\n"
         "\t\t<GetCollectionData xmlns=\"" +
         settings.serviceNamespaceUri + "\">\n" + "\t\t<collectionId>" + escapeXml(identifier) +
         "</collectionId>\n" +
         "\t\t<incrementEmbedCount>false</incrementEmbedCount>\n"
         "\t\t</GetCollectionData>\n"
         "\t</soap12:Body>\n"
         "</soap12:Envelope>\n";
}

std::string collectionDataHeader(const ServiceSettings& settings, std::size_t bodyLength,
                                 const RequestForm& form) {
  return buildRequestHead("POST", form.target, settings.serviceHostName, form.extraHeaders,
                          kContentType, bodyLength);
}

std::vector<Status> requestCollectionData(HttpClient& client, const ServiceSettings& settings,
                                          const std::vector<std::string>& identifiers,
                                          const std::vector<CollectionFolder>& folders, bool alone,
                                          StoredDigests* digests, const CallStored& stored) {
  // The service is connected to by a host name of its own, not one from a URL.
  if (Status host = checkHostText(settings.serviceConnectHost); !host.ok())
    return std::vector<Status>(identifiers.size(), host);
  std::vector<Status> statuses(identifiers.size(), Status::failure("not asked"));
  try {
    auto hooks = std::make_shared<FetchHooks>();
    hooks->check = [](std::size_t, const std::string& body) { return checkDescriptor(body); };
    hooks->failed = [](std::size_t, const std::string& body) { return faultReasonOf(body); };
    hooks->failedBodyBytes = kMaxFaultBytes;
    // The reference to stored holds because the storing threads use it while this function waits
    // in fetchFiles.
    if (stored)
      hooks->stored = [&stored](std::size_t index, std::string&,
                                const std::shared_ptr<const StoredDigest>& digest) {
        stored(index, digest);
      };
    const std::string url = "http://" + settings.serviceConnectHost + kCollectionDataPath;
    std::vector<FetchRequest> requests;
    for (std::size_t i = 0; i < identifiers.size(); ++i) {
      auto call = std::make_shared<RequestCall>();
      // The URL says where to connect, while the Host header carries this name, so the two may
      // differ.
      call->host = settings.serviceHostName;
      call->headers = kContentType;
      call->body = collectionDataBody(settings, identifiers[i]);
      call->alone = alone;
      // A group for each call, since each answer goes to the folder of its own identifier; folders
      // must therefore be at least as long as identifiers. The index i ties an answer to its place
      // in the hooks and the results.
      auto group = std::make_shared<FetchGroup>();
      group->folder = folders[i].rootFolder();
      group->call = std::move(call);
      group->hooks = hooks;
      group->asText = true;
      group->maxBytes = kMaxDescriptorBytes;
      group->digest = digests != nullptr;
      requests.emplace_back(std::move(group), url, kSoapFileName, static_cast<std::uint32_t>(i));
    }
    std::vector<FetchResult> results = fetchFiles(client, requests);
    for (std::size_t i = 0; i < results.size(); ++i) statuses[i] = std::move(results[i].status);
    if (digests) *digests = digestsOf(results);
  } catch (const std::exception& error) {
    // The exception does not tell which calls got through, so every status becomes the failure,
    // even if some answers are already stored.
    for (Status& status : statuses) status = Status::failure(error.what());
  }
  return statuses;
}

Status requestCollectionData(HttpClient& client, const ServiceSettings& settings,
                             const std::string& identifier, const CollectionFolder& folder) {
  // One identifier gives exactly one status, so [0] is there even when the call failed.
  return requestCollectionData(client, settings, {identifier}, {folder}, true)[0];
}
