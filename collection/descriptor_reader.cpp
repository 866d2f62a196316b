#include "collection/descriptor_reader.h"

#include <tinyxml.h>

#include <cstring>
#include <stdexcept>

#include "base/folder_file.h"
#include "base/text.h"
#include "base/url_limit.h"

namespace {

// Position just past `end` from `from`, or the text's end.
std::size_t skipPast(const std::string& text, std::size_t from, const char* end) {
  std::size_t at = text.find(end, from);
  return at == std::string::npos ? text.size() : at + std::strlen(end);
}

// Position just past the ">" that ends a tag, quoted values skipped.
std::size_t skipTag(const std::string& text, std::size_t from) {
  char quote = 0;
  for (std::size_t i = from; i < text.size(); ++i) {
    if (quote) {
      if (text[i] == quote) quote = 0;
    } else if (text[i] == '"' || text[i] == '\'') {
      quote = text[i];
    } else if (text[i] == '>') {
      return i + 1;
    }
  }
  return text.size();
}

// True when no element of the text lies deeper than `limit` levels. A light scan of the markup,
// so that it is done before, and without, the recursive parser.
bool nestsWithin(const std::string& text, std::size_t limit) {
  std::size_t depth = 0;
  for (std::size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at)) {
    if (text.compare(at, 4, "<!--") == 0) {
      at = skipPast(text, at + 4, "-->");
    } else if (text.compare(at, 9, "<![CDATA[") == 0) {
      at = skipPast(text, at + 9, "]]>");
    } else if (text.compare(at, 2, "<?") == 0) {
      at = skipPast(text, at + 2, "?>");
    } else if (text.compare(at, 2, "<!") == 0) {
      at = skipTag(text, at + 2);
    } else if (text.compare(at, 2, "</") == 0) {
      if (depth > 0) --depth;
      at = skipTag(text, at + 2);
    } else {
      std::size_t end = skipTag(text, at + 1);
      if (end >= 2 && text[end - 1] == '>' && text[end - 2] == '/') {
        at = end;
        continue;
      }
      if (++depth > limit) return false;
      at = end;
    }
  }
  return true;
}

std::string fieldText(const TiXmlElement* result, const char* name) {
  const TiXmlElement* field = result->FirstChildElement(name);
  const char* text = field ? field->GetText() : nullptr;
  return text ? text : "";
}

std::string missingField(const TiXmlElement* result, const char* name) {
  const std::string serviceResult = fieldText(result, "Result");
  if (!serviceResult.empty() && serviceResult != "OK")
    return "the service answered Result \"" + serviceResult + "\"";
  return std::string(name) + " is missing or empty";
}

// Line ends as TinyXML's own file loader leaves them: CR LF and a lone CR become LF.
std::string withLineFeeds(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
    } else {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
  }
  return out;
}

// Why the URL the field holds cannot be fetched from, as far as the descriptor can tell; "" when
// it can. The URL itself is not shown: it may carry a password.
Status urlFieldProblem(const char* name, const std::string& url) {
  if (url.size() > kMaxUrlBytes)
    return Status::failure(std::string(name) + " of " + std::to_string(url.size()) +
                           " bytes is longer than 8 KiB");
  const std::size_t scheme = url.find("://");
  const std::string lower = lowerCase(url.substr(0, scheme));
  if (scheme == std::string::npos || (lower != "http" && lower != "https"))
    return Status::failure(std::string(name) + " is not an http:// or https:// URL");
  return Status::success();
}

// More than the longest character TinyXML steps over (4 bytes).
constexpr std::size_t kParserSlackBytes = 8;

}  // namespace

Status readDescriptor(const std::string& xml, CollectionInfo& info) {
  if (xml.size() > kMaxDescriptorBytes) return Status::failure("larger than 1 MiB");
  if (!nestsWithin(xml, kMaxDescriptorDepth))
    return Status::failure("nested deeper than 64 levels");
  TiXmlDocument document;
  // TinyXML steps over a UTF-8 character by the length its first byte announces, even past the
  // text's end when the text ends in the middle of one: the NULs after the end stop it there
  // instead of in whatever memory follows. Up to the first NUL the text reads as it always did.
  std::string text = withLineFeeds(xml);
  text.append(kParserSlackBytes, '\0');
  document.Parse(text.c_str());
  TiXmlHandle root(&document);
  const TiXmlElement* result = root.FirstChildElement()
                                   .FirstChildElement()
                                   .FirstChildElement()
                                   .FirstChildElement()
                                   .ToElement();
  if (!result) return Status::failure("no result element");

  // An absent text compares unequal, as any other text does.
  info.resultOk = fieldText(result, "Result") == "OK";
  info.collectionKind = fieldText(result, "CollectionType") == "Synth" ? 0 : 1;
  info.dzcUrl = fieldText(result, "DzcUrl");
  info.jsonUrl = fieldText(result, "JsonUrl");
  info.collectionRoot = fieldText(result, "CollectionRoot");
  info.privacyLevel = fieldText(result, "PrivacyLevel");
  if (info.jsonUrl.empty()) return Status::failure(missingField(result, "JsonUrl"));
  if (info.collectionRoot.empty()) return Status::failure(missingField(result, "CollectionRoot"));
  if (Status problem = urlFieldProblem("JsonUrl", info.jsonUrl); !problem.ok()) return problem;
  return urlFieldProblem("CollectionRoot", info.collectionRoot);
}

Status readDescriptorFile(const CollectionFolder& folder, CollectionInfo& info) {
  FolderFile file = folder.storedFile(folder.descriptorFile());
  std::string xml;
  if (file.kind() != StoredKind::absent && file.kind() != StoredKind::regularFile)
    return Status::failure(file.problem());
  if (file.kind() == StoredKind::regularFile)
    if (Status read = file.readAll(xml, kMaxDescriptorBytes); !read.ok()) return read;
  return readDescriptor(xml, info);  // a missing file reads as empty
}
