#include "collection/descriptor_reader.h"

#include <tinyxml.h>

#include <stdexcept>

#include "collection/folder.h"

namespace {

std::string fieldText(const TiXmlElement* result, const char* name) {
  const TiXmlElement* field = result->FirstChildElement(name);
  const char* text = field ? field->GetText() : nullptr;
  return text ? text : "";
}

void requireUrl(const std::string& path, const std::string& value, const char* name) {
  if (value.empty())
    throw std::runtime_error(path + ": " + name +
                             " is missing or empty (delete the file to fetch it again)");
}

void readInfo(TiXmlDocument& document, const std::string& path, CollectionInfo& info) {
  TiXmlHandle root(&document);
  const TiXmlElement* result = root.FirstChildElement()
                                   .FirstChildElement()
                                   .FirstChildElement()
                                   .FirstChildElement()
                                   .ToElement();
  if (!result)
    throw std::runtime_error(path + ": no result element (delete the file to fetch it again)");

  // An absent text compares unequal, as any other text does.
  info.resultOk = fieldText(result, "Result") == "OK";
  info.collectionKind = fieldText(result, "CollectionType") == "Synth" ? 0 : 1;
  info.dzcUrl = fieldText(result, "DzcUrl");
  info.jsonUrl = fieldText(result, "JsonUrl");
  info.collectionRoot = fieldText(result, "CollectionRoot");
  info.privacyLevel = fieldText(result, "PrivacyLevel");
  requireUrl(path, info.jsonUrl, "JsonUrl");
  requireUrl(path, info.collectionRoot, "CollectionRoot");
}

}  // namespace

void readCollectionInfo(Collection& collection) {
  const std::string path = joinPath(collection.identifier, kSoapFileName);
  TiXmlDocument document;
  document.LoadFile(path.c_str());
  readInfo(document, path, collection.info);
}

void readDescriptorText(const std::string& xml, const std::string& where, CollectionInfo& info) {
  TiXmlDocument document;
  document.Parse(xml.c_str());
  readInfo(document, where, info);
}
