/*
 * Builds a SOAP request, posts it over one connection and turns the answer into a stored
 * descriptor or a printed reason. The request text is made first because its header carries the
 * body's length; then the sending side is shut and the answer is read piece by piece through a
 * ResponseParser. A success goes both to memory and to an AtomicFile, and the memory copy is
 * checked before the file is committed. Other statuses are kept only to look for a fault text.
 */
#include "http/collection_data.h"

#include <tinyxml.h>

#include <cstring>
#include <iostream>
#include <vector>

#include "collection/atomic_file.h"
#include "collection/descriptor_reader.h"
#include "collection/folder.h"
#include "collection/printable.h"
#include "http/connection.h"
#include "http/response.h"

namespace {

const char* const kEndpointPath = "/vantoraws/VantoraService.asmx";
constexpr std::size_t kMaxFaultBytes = 64 * 1024;

// Works one character at a time, so the ampersands it writes are not escaped again: "a&b<c"
// becomes "a&amp;b&lt;c". Quotes stay as they are, which suits element text but not attribute
// values.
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

// Compares what follows the last colon, because TinyXML keeps the prefix in the element's name and
// servers choose their own: "soap:Reason" and "Reason" both match "Reason".
bool hasLocalName(const TiXmlElement* element, const char* name) {
  const char* value = element->Value();
  const char* colon = std::strrchr(value, ':');
  return std::strcmp(colon ? colon + 1 : value, name) == 0;
}

// The human-readable reason of a SOAP fault (1.2 Reason/Text, or 1.1 faultstring), if any.
std::string faultReason(const TiXmlElement* element) {
  // Searches depth first in document order; a null element skips the loop and yields the empty
  // string.
  for (; element; element = element->NextSiblingElement()) {
    // GetText is null for an element without leading text, so an empty faultstring does not end
    // the search.
    if (hasLocalName(element, "faultstring") && element->GetText()) return element->GetText();
    if (hasLocalName(element, "Reason")) {
      // A Reason may hold several Text elements, one per language; the first that has text wins.
      for (const TiXmlElement* text = element->FirstChildElement(); text;
           text = text->NextSiblingElement())
        if (hasLocalName(text, "Text") && text->GetText()) return text->GetText();
    }
    std::string inner = faultReason(element->FirstChildElement());
    if (!inner.empty()) return inner;
  }
  return "";
}

// The parse result is not consulted: a body that yields no elements gives an empty reason, and the
// caller then prints the status alone.
std::string faultReasonOf(const std::string& body) {
  TiXmlDocument document;
  document.Parse(body.c_str());
  return faultReason(document.FirstChildElement());
}

// Reads the one answer into the descriptor file; false, with the reason printed, unless it was
// a success that arrived whole and holds a descriptor the run can go on with.
bool storeAnswer(Connection& connection, const std::string& url, const std::string& path) {
  ResponseParser parser;
  AtomicFile file(path);
  std::string errorBody, descriptor;
  bool tooLarge = false;
  std::vector<char> buffer(64 * 1024);
  auto sink = [&](const char* data, std::size_t size) {
    // The status decides where each piece goes, so the head has to be parsed before the first body
    // bytes arrive here.
    if (!isSuccess(parser.head)) {
      // The size is tested before appending, so the last piece may pass the limit: 60000 bytes
      // held plus a piece of 8192 gives 68192, and later pieces are dropped.
      if (errorBody.size() < kMaxFaultBytes) errorBody.append(data, size);
    } else if (descriptor.size() + size > kMaxDescriptorBytes) {
      tooLarge = true;
    } else {
      descriptor.append(data, size);
      file.append(data, size);
    }
  };
  while (parser.phase != ResponsePhase::complete && parser.phase != ResponsePhase::failed &&
         !tooLarge) {
    boost::system::error_code error;
    std::size_t size = readSome(connection, buffer.data(), buffer.size(), error);
    if (size == 0) {
      // The end of the connection can itself complete an answer that declared no length, so the
      // parser is told before its phase is judged.
      if (error == boost::asio::error::eof) endResponse(parser);
      if (parser.phase != ResponsePhase::complete) {
        std::cerr << describeCutShort(connection, error, url) << std::endl;
        return false;
      }
    }
    feedResponse(parser, buffer.data(), size, sink);
  }
  // Tested before the phase, since the loop may have stopped in the middle of an answer that the
  // parser finds nothing wrong with.
  if (tooLarge) {
    std::cerr << "the answer from " << url << " is larger than 1 MiB" << std::endl;
    return false;
  }
  if (parser.phase == ResponsePhase::failed) {
    std::cerr << printable("bad answer from " + connection.host + " for " + url + ": " +
                           parser.error)
              << std::endl;
    return false;
  }
  if (!isSuccess(parser.head)) {
    std::string reason = faultReasonOf(errorBody);
    std::cerr << printable(describeStatus(parser.head) + " from " + url +
                           (reason.empty() ? "" : ": " + reason))
              << std::endl;
    return false;
  }
  file.endText();
  CollectionInfo info;
  // The check comes before the commit, so a success status with an unusable body leaves nothing
  // stored; info serves only this check.
  if (std::string problem = readDescriptor(descriptor, info); !problem.empty()) {
    std::cerr << printable(problem + " in the answer from " + url) << std::endl;
    return false;
  }
  file.commit();
  return true;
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

// bodyLength must be the byte count of the body sent next. Host carries serviceHostName while the
// connection goes to serviceConnectHost, so the two may differ.
std::string collectionDataHeader(const ServiceSettings& settings, std::size_t bodyLength) {
  return std::string("POST ") + kEndpointPath + " HTTP/1.1\r\n" +
         "Host: " + settings.serviceHostName + "\r\n" +
         "Content-Type: application/soap+xml; charset=utf-8\r\n" +
         "Content-Length: " + std::to_string(bodyLength) + "\r\n" + "\r\n";
}

bool requestCollectionData(boost::asio::io_context& io, const ServiceSettings& settings,
                           const std::string& identifier) {
  try {
    Connection connection = openConnection(io, settings.serviceConnectHost, settings.timeout);
    const std::string body = collectionDataBody(settings, identifier);
    writeRequest(connection, collectionDataHeader(settings, body.size()));
    writeRequest(connection, body);
    // Nothing more follows on this connection; a server may wait for this before it answers.
    boost::system::error_code ignored;
    connection.socket->shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
    const std::string url = "http://" + settings.serviceConnectHost + kEndpointPath;
    bool stored = storeAnswer(connection, url, joinPath(identifier, kSoapFileName));
    closeConnection(connection);
    return stored;
  } catch (const std::exception& error) {
    // An exception from connecting, writing or reading ends here and becomes the same false as a
    // refused answer.
    std::cerr << printable(error.what()) << std::endl;
    return false;
  }
}
