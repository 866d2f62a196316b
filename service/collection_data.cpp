#include "service/collection_data.h"

#include <tinyxml.h>

#include <cstring>
#include <ctime>
#include <thread>

#include "base/atomic_file.h"
#include "collection/descriptor_reader.h"
#include "http/response.h"
#include "http/response_reader.h"
#include "http/retry.h"
#include "http/url.h"

const char* const kCollectionDataPath = "/vantoraws/VantoraService.asmx";

namespace {

constexpr std::size_t kMaxFaultBytes = 64 * 1024;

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
    std::string inner = faultReason(element->FirstChildElement());
    if (!inner.empty()) return inner;
  }
  return "";
}

std::string faultReasonOf(const std::string& body) {
  TiXmlDocument document;
  document.Parse(body.c_str());
  return faultReason(document.FirstChildElement());
}

// What one call came to, with the answer's status and Retry-After for deciding on another.
struct CallOutcome {
  Status status = Status::failure("no answer");
  bool refused = false;  // the connection was turned away: nothing was sent
  int httpStatus = 0;    // 0 when no whole answer arrived
  std::chrono::milliseconds retryAfter{-1};
  bool closing = false;   // the answer ended the connection, or said it would
  bool timedOut = false;  // nothing, or too little, came within the time-out
};

// A POST is asked again only when the server says it did not act on it, or never saw it.
bool notActedOn(const CallOutcome& outcome) {
  return outcome.refused || outcome.httpStatus == 429 || outcome.httpStatus == 503;
}

// Reads the next answer into the descriptor file, which is stored only when it was a success that
// arrived whole and holds a descriptor the run can go on with.
Status storeAnswer(ResponseReader& reader, const std::string& url, const CollectionFolder& folder,
                   const ProxyServer* proxy, CallOutcome& outcome) {
  ResponseParser parser;
  AtomicFile file(folder.rootFolder(), kSoapFileName);
  std::string errorBody, descriptor;
  parser.setBodyLimit(kMaxDescriptorBytes);
  ResponseEnd end = reader.read(parser, [&](const char* data, std::size_t size) {
    if (!isSuccess(parser.head())) {
      if (errorBody.size() < kMaxFaultBytes) errorBody.append(data, size);
    } else {
      descriptor.append(data, size);
      file.append(data, size);
    }
  });
  if (parser.bodyOverLimit())
    return Status::failure("the answer from " + url + " is larger than 1 MiB");
  outcome.timedOut =
      end == ResponseEnd::cutShort && reader.endError() == boost::asio::error::timed_out;
  if (end == ResponseEnd::failed || end == ResponseEnd::cutShort)
    return Status::failure(reader.describe(end, parser, url));
  outcome.httpStatus = parser.head().status;
  outcome.closing = end == ResponseEnd::closed || parser.head().closeAfter;
  outcome.retryAfter = retryAfterDelay(parser.head().retryAfter, std::time(nullptr));
  if (parser.head().status == 407 && proxy)
    return Status::failure("proxy " + proxy->name + " refused: " + describeStatus(parser.head()));
  if (!isSuccess(parser.head())) {
    std::string reason = faultReasonOf(errorBody);
    return Status::failure(describeStatus(parser.head()) + " from " + url +
                           (reason.empty() ? "" : ": " + reason));
  }
  if (Status unusable = unusableSuccess(parser); !unusable.ok())
    return Status::failure(unusable.error() + " from " + url);
  file.endText();
  CollectionInfo info;
  if (Status problem = readDescriptor(descriptor, info); !problem.ok())
    return Status::failure(problem.error() + " in the answer from " + url);
  for (const std::string* named : {&info.jsonUrl, &info.collectionRoot}) {
    HttpUrl parsed;
    if (Status problem = parseHttpUrl(*named, parsed); !problem.ok())
      return Status::failure(problem.error() + " in the answer from " + url);
  }
  file.commit();
  return Status::success();
}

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
  return "POST " + form.target + " HTTP/1.1\r\n" + "Host: " + settings.serviceHostName + "\r\n" +
         form.extraHeaders + "Content-Type: application/soap+xml; charset=utf-8\r\n" +
         "Content-Length: " + std::to_string(bodyLength) + "\r\n" + "\r\n";
}

namespace {

// The call's header and body, for the service's origin (through a proxy, its form of the target).
struct CallText {
  std::string header, body;
};

CallText callText(HttpClient& client, const ServiceSettings& settings,
                  const std::string& identifier) {
  const Origin service{false, settings.serviceConnectHost};
  std::string body = collectionDataBody(settings, identifier);
  return {collectionDataHeader(settings, body.size(), client.formFor(service, kCollectionDataPath)),
          std::move(body)};
}

std::string callUrl(const ServiceSettings& settings) {
  return "http://" + settings.serviceConnectHost + kCollectionDataPath;
}

CallOutcome callOnce(HttpClient& client, const ServiceSettings& settings,
                     const std::string& identifier, const CollectionFolder& folder) {
  CallOutcome outcome;
  try {
    const Origin service{false, settings.serviceConnectHost};
    Connection connection = client.connect(service);
    // Header and body in two writes, the header first.
    const CallText call = callText(client, settings, identifier);
    connection.write(call.header);
    connection.write(call.body);
    // Nothing more follows on this connection; a server may wait for this before it answers. A
    // proxy, though, takes a client that stops sending for one that has gone (Squid aborts).
    const ProxyServer* proxy = client.proxyTo(service);
    if (!proxy) connection.shutdownSending();
    ResponseReader reader(connection);
    outcome.status = storeAnswer(reader, callUrl(settings), folder, proxy, outcome);
  } catch (const ConnectError& error) {
    outcome.status = Status::failure(error.what());
    outcome.refused = error.refused;
  } catch (const std::exception& error) {
    outcome.status = Status::failure(error.what());
  }
  return outcome;
}

}  // namespace

Status requestCollectionData(HttpClient& client, const ServiceSettings& settings,
                             const std::string& identifier, const CollectionFolder& folder) {
  for (int round = 1;; ++round) {
    CallOutcome outcome = callOnce(client, settings, identifier, folder);
    if (outcome.status.ok() || !notActedOn(outcome) || round > client.retries())
      return outcome.status;
    std::this_thread::sleep_for(retryWait(outcome.retryAfter, round));
  }
}

namespace {

// One pipelined round of calls: fills the statuses of the calls it settled and marks them. When
// not one answer came because the service could not be reached or stayed silent, says why in
// `unreachable` (with `refused` when it turned the connection away).
void pipelineOnce(HttpClient& client, const ServiceSettings& settings,
                  const std::vector<std::string>& identifiers,
                  const std::vector<CollectionFolder>& folders, std::vector<Status>& statuses,
                  std::vector<bool>& settled, Status& unreachable, bool& refused) {
  const Origin service{false, settings.serviceConnectHost};
  try {
    Connection connection = client.connect(service);
    connection.keepAlive();
    std::string requests;
    for (std::size_t i = 0; i < identifiers.size(); ++i)
      if (!settled[i]) {
        const CallText call = callText(client, settings, identifiers[i]);
        requests += call.header + call.body;
      }
    // Written while the answers are read: a server that answers as it reads never waits on us.
    connection.send(std::move(requests));
    ResponseReader reader(connection);
    bool reusable = true, answered = false;
    for (std::size_t i = 0; i < identifiers.size(); ++i) {
      if (settled[i]) continue;
      CallOutcome outcome;
      statuses[i] =
          storeAnswer(reader, callUrl(settings), folders[i], client.proxyTo(service), outcome);
      // Without a whole answer the framing is lost: this call and those after it go alone.
      if (outcome.httpStatus == 0) {
        if (!answered && outcome.timedOut) unreachable = statuses[i];
        reusable = false;
        break;
      }
      answered = true;
      settled[i] = !notActedOn(outcome);
      if (outcome.closing) {
        reusable = false;
        break;
      }
    }
    reusable = reusable && !reader.hasUnreadBytes() && !connection.writeError();
    if (reusable) client.keepIdle(service, std::move(connection));
  } catch (const ConnectError& error) {
    unreachable = Status::failure(error.what());
    refused = error.refused;
  } catch (const std::exception&) {
    // The calls go alone, and say what failed.
  }
}

}  // namespace

std::vector<Status> requestCollectionDataPipelined(HttpClient& client,
                                                   const ServiceSettings& settings,
                                                   const std::vector<std::string>& identifiers,
                                                   const std::vector<CollectionFolder>& folders) {
  std::vector<Status> statuses(identifiers.size(), Status::failure("not asked"));
  std::vector<bool> settled(identifiers.size(), false);
  for (int round = 1;; ++round) {
    Status unreachable = Status::success();  // until not one answer came
    bool refused = false;
    pipelineOnce(client, settings, identifiers, folders, statuses, settled, unreachable, refused);
    if (unreachable.ok()) break;
    // A service that turns connections away may be restarting: the round is asked again, as a lone
    // call would be. One that cannot be reached or stays silent would keep each call alone as
    // long: every call still owed fails with what the round came to.
    if (refused && round <= client.retries()) {
      std::this_thread::sleep_for(retryWait(std::chrono::milliseconds(-1), round));
      continue;
    }
    for (std::size_t i = 0; i < identifiers.size(); ++i)
      if (!settled[i]) statuses[i] = unreachable;
    return statuses;
  }
  for (std::size_t i = 0; i < identifiers.size(); ++i)
    if (!settled[i])
      statuses[i] = requestCollectionData(client, settings, identifiers[i], folders[i]);
  return statuses;
}
