#include "collection/json_reader.h"

#include <boost/json/parser.hpp>
#include <boost/json/serialize.hpp>
#include <cmath>
#include <stdexcept>

#include "base/folder_file.h"
#include "base/url_limit.h"
#include "collection/json_value.h"

namespace {

// Line and column (both from 1) of a byte offset.
std::string positionOf(const std::string& text, std::size_t offset) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Parses the first complete JSON value of the text and ignores what follows it (a cache's comment
// after the closing brace, say); bytes that are not UTF-8 inside strings are taken as they are.
// Returns "" with the value, or why the text holds no complete value.
std::string parseFirstValue(const std::string& text, boost::json::value& value) {
  boost::json::parse_options options;
  options.allow_invalid_utf8 = true;
  boost::json::parser parser({}, options);
  boost::system::error_code error;
  std::size_t consumed = parser.write_some(text.data(), text.size(), error);
  if (error) return "not valid JSON at " + positionOf(text, consumed) + ": " + error.message();
  value = parser.release();
  return "";
}

bool isBlank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// An empty text reads as null, so that it fails as "no object" at the top.
boost::json::value parseJson(const std::string& text) {
  boost::json::value value;
  if (isBlank(text)) return value;
  std::string problem = parseFirstValue(text, value);
  if (!problem.empty()) throw std::runtime_error(problem);
  return value;
}

// `before` files are named by the coordinate systems before this one.
uint32_t pointFileCountOf(const JsonNode& k, std::size_t cs, std::uint64_t before) {
  JsonNode count = jsonElement(k, 1);
  int64_t value = jsonInteger(count);
  bool negative = count.value->is_int64() && value < 0;
  if (negative || static_cast<uint64_t>(value) > kMaxPointFiles)
    throw std::runtime_error(count.where + ": point-cloud file count " +
                             boost::json::serialize(*count.value) + " of coordinate system " +
                             std::to_string(cs) + " is out of range (0 to 1000000)");
  if (before + static_cast<uint64_t>(value) > kMaxPointFiles)
    throw std::runtime_error(count.where + ": coordinate systems 0 to " + std::to_string(cs) +
                             " name " + std::to_string(before + static_cast<uint64_t>(value)) +
                             " point-cloud files, more than 1000000 in all");
  return static_cast<uint32_t>(value);
}

// A count of the entry that lists are sized by, refused beyond its bound before any is built.
int32_t boundedCount(const JsonNode& node, int32_t bound, const char* what) {
  int32_t count = jsonInt32(node);
  if (count > bound)
    throw std::runtime_error(node.where + ": " + std::to_string(count) + " " + what +
                             ", more than " + std::to_string(bound));
  return count;
}

ImageInfo readImage(const JsonNode& image) {
  ImageInfo info;
  JsonNode url = jsonMember(image, "u");
  info.url = jsonString(url);
  if (info.url.size() > kMaxUrlBytes)
    throw std::runtime_error(url.where + ": an image URL of " + std::to_string(info.url.size()) +
                             " bytes, longer than 8 KiB");
  JsonNode d = jsonMember(image, "d");
  info.dValues[0] = jsonInt32(jsonElement(d, 0));
  info.dValues[1] = jsonInt32(jsonElement(d, 1));
  return info;
}

CameraInfo readCamera(const JsonNode& camera) {
  JsonNode j = jsonMember(camera, "j");
  int32_t imageIndex = jsonInt32(jsonElement(j, 0));
  double values[9];
  for (std::size_t e = 1; e < 9; ++e) values[e] = jsonReal(jsonElement(j, e));
  JsonNode f = jsonMember(camera, "f");
  double f0 = jsonReal(jsonElement(f, 0)), f1 = jsonReal(jsonElement(f, 1));

  double x = values[4], y = values[5], z = values[6];
  double w = std::sqrt(1.0 - x * x - y * y - z * z);  // not-a-number beyond unit length, no clamp
  CameraInfo info;
  info.orientation = Ogre::Quaternion(static_cast<float>(w), static_cast<float>(x),
                                      static_cast<float>(y), static_cast<float>(z));
  info.position = Ogre::Vector3(static_cast<float>(values[1]), static_cast<float>(values[2]),
                                static_cast<float>(values[3]));
  info.jValue8 = static_cast<float>(values[8]);
  info.fValues[0] = static_cast<float>(f0);
  info.fValues[1] = static_cast<float>(f1);
  info.jValue7 = static_cast<float>(values[7]);
  info.imageIndex = imageIndex;
  return info;
}

CoordSystem readCoordSystem(const JsonNode& system, std::size_t cs, std::uint64_t filesBefore) {
  CoordSystem result;
  JsonNode k = jsonMember(system, "k");
  if (jsonIsNull(k)) return result;
  result.pointFileCount = pointFileCountOf(k, cs, filesBefore);
  JsonNode r = jsonMember(system, "r");
  std::size_t cameraCount = jsonMemberCount(r);
  for (std::size_t j = 0; j < cameraCount; ++j)
    result.cameras.push_back(readCamera(jsonMember(r, std::to_string(j))));
  return result;
}

void readCollectionEntry(Collection& collection, const JsonNode& top) {
  double headerValue = jsonReal(jsonMember(top, "_json_synth"));
  JsonNode entries = jsonMember(top, "l");
  // Only a name that is not there falls back to "": a member that is there, null or not, is it.
  JsonNode entry = jsonHasMember(entries, collection.identifier)
                       ? jsonMember(entries, collection.identifier)
                       : jsonMember(entries, "");

  int32_t imageCount = boundedCount(jsonMember(entry, "_num_images"), kMaxImages, "images");
  int32_t systemCount =
      boundedCount(jsonMember(entry, "_num_coord_systems"), kMaxCoordSystems, "coordinate systems");
  collection.imageSet.headerValue = headerValue;
  JsonNode imageMap = jsonMember(entry, "image_map");
  requireJsonObject(imageMap);
  for (int32_t i = 0; i < imageCount; ++i)
    collection.imageSet.images.push_back(readImage(jsonMember(imageMap, std::to_string(i))));

  if (systemCount <= 0) return;
  JsonNode systems = jsonMember(entry, "x");
  std::uint64_t files = 0;
  for (int32_t cs = 0; cs < systemCount; ++cs) {
    collection.coordSystems.push_back(readCoordSystem(jsonMember(systems, std::to_string(cs)),
                                                      static_cast<std::size_t>(cs), files));
    files += collection.coordSystems.back().pointFileCount;
  }
}

// Whether the text reads as the collection's JSON, and why not.
Status walkProblem(Collection& collection, const std::string& text) {
  try {
    const boost::json::value top = parseJson(text);
    readCollectionEntry(collection, JsonNode{&top, ""});
  } catch (const std::runtime_error& error) {
    return Status::failure(error.what());
  }
  return Status::success();
}

}  // namespace

Status readJsonFileText(FolderFile& file, std::string& text) {
  text.clear();
  if (file.kind() == StoredKind::absent) return Status::success();
  if (file.kind() != StoredKind::regularFile) return Status::failure(file.problem());
  const Status read = file.readAll(text, kMaxJsonBytes);
  // Each line ends in a line feed, the last one too.
  if (read.ok() && !text.empty() && text.back() != '\n') text += '\n';
  return read;
}

Status readCollectionJsonFile(Collection& collection, const CollectionFolder& folder) {
  std::string text;
  FolderFile file = folder.storedFile(folder.jsonFile());
  const Status problem = readJsonFileText(file, text);
  return problem.ok() ? walkProblem(collection, text) : problem;
}

Status readCollectionJsonAnswer(Collection& collection, const std::string& text) {
  if (isBlank(text)) return Status::failure("no JSON value");
  Collection read(collection.identifier);
  Status problem = walkProblem(read, text);
  if (problem.ok()) {
    collection.imageSet = std::move(read.imageSet);
    collection.coordSystems = std::move(read.coordSystems);
  }
  return problem;
}
