#include "manifest/manifest.h"

#include <boost/json.hpp>
#include <stdexcept>

namespace json = boost::json;

namespace {

bool holdsContainers(const json::value& value) {
  auto isContainer = [](const json::value& item) { return item.is_object() || item.is_array(); };
  if (value.is_object()) {
    for (const auto& member : value.get_object())
      if (isContainer(member.value())) return true;
    return false;
  }
  for (const json::value& item : value.get_array())
    if (isContainer(item)) return true;
  return false;
}

// Objects and arrays that hold others are spread over lines, indented by two; the rest stand on
// one line, as Boost.JSON writes them.
void writePretty(const json::value& value, const std::string& indent, std::string& out) {
  if (!(value.is_object() || value.is_array()) || !holdsContainers(value)) {
    out += json::serialize(value);
    return;
  }
  const std::string inner = indent + "  ";
  const bool object = value.is_object();
  out += object ? "{\n" : "[\n";
  bool first = true;
  auto item = [&](const json::string* key, const json::value& element) {
    if (!first) out += ",\n";
    first = false;
    out += inner;
    if (key) out += json::serialize(*key) + ": ";
    writePretty(element, inner, out);
  };
  if (object)
    for (const auto& member : value.get_object()) {
      const json::string key(member.key());
      item(&key, member.value());
    }
  else
    for (const json::value& element : value.get_array()) item(nullptr, element);
  out += "\n" + indent + (object ? "}" : "]");
}

json::object fileObject(const ManifestFile& file) {
  json::object object;
  object["path"] = file.path;
  if (file.present) {
    object["size"] = file.size;
    object["modified"] = file.modified;
    object["sha256"] = file.sha256;
  } else {
    object["missing"] = file.missing;
  }
  return object;
}

const json::value& member(const json::object& object, const char* name) {
  const json::value* value = object.if_contains(name);
  if (!value) throw std::runtime_error(std::string("no member \"") + name + "\"");
  return *value;
}

std::string text(const json::object& object, const char* name) {
  const json::value& value = member(object, name);
  if (!value.is_string())
    throw std::runtime_error(std::string("member \"") + name + "\" is not a string");
  return std::string(value.get_string());
}

std::uint64_t number(const json::object& object, const char* name) {
  const json::value& value = member(object, name);
  if (value.is_uint64()) return value.get_uint64();
  if (value.is_int64() && value.get_int64() >= 0)
    return static_cast<std::uint64_t>(value.get_int64());
  throw std::runtime_error(std::string("member \"") + name + "\" is not a count");
}

const json::object& objectOf(const json::value& value, const char* what) {
  if (!value.is_object()) throw std::runtime_error(std::string(what) + " is not an object");
  return value.get_object();
}

const json::array& arrayOf(const json::object& object, const char* name) {
  const json::value& value = member(object, name);
  if (!value.is_array())
    throw std::runtime_error(std::string("member \"") + name + "\" is not an array");
  return value.get_array();
}

// A path the manifest may name: relative, inside the folder, without "." or ".." parts.
bool insideFolder(const std::string& path) {
  if (path.empty() || path.front() == '/' || path.find('\0') != std::string::npos) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const std::string part = path.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

ManifestFile readFile(const json::value& value) {
  const json::object& object = objectOf(value, "a file");
  ManifestFile file;
  file.path = text(object, "path");
  if (!insideFolder(file.path))
    throw std::runtime_error("the path \"" + file.path + "\" leaves the collection folder");
  file.present = object.contains("sha256");
  if (!file.present) {
    file.missing = text(object, "missing");
    return file;
  }
  file.size = number(object, "size");
  file.modified = text(object, "modified");
  file.sha256 = text(object, "sha256");
  if (file.sha256.size() != 64 ||
      file.sha256.find_first_not_of("0123456789abcdef") != std::string::npos)
    throw std::runtime_error("the digest of \"" + file.path + "\" is not 64 hexadecimal digits");
  return file;
}

}  // namespace

std::string manifestText(const Manifest& manifest) {
  json::object counts;
  counts["images"] = manifest.images;
  counts["coordinateSystems"] = manifest.systems.size();
  json::array systems;
  for (const SystemCounts& system : manifest.systems)
    systems.push_back(json::object{{"cameras", system.cameras},
                                   {"pointCloudFiles", system.pointCloudFiles},
                                   {"points", system.points}});
  counts["systems"] = std::move(systems);
  json::array files;
  for (const ManifestFile& file : manifest.files) files.push_back(fileObject(file));
  json::object root;
  root["program"] = manifest.program;
  root["version"] = manifest.version;
  root["identifier"] = manifest.identifier;
  root["viewerUrl"] = manifest.viewerUrl;
  root["jsonUrl"] = manifest.jsonUrl;
  root["collectionRoot"] = manifest.collectionRoot;
  root["ended"] = manifest.ended;
  root["counts"] = std::move(counts);
  root["files"] = std::move(files);
  std::string out;
  writePretty(root, "", out);
  return out + "\n";
}

std::string sumsText(const Manifest& manifest) {
  std::string out;
  for (const ManifestFile& file : manifest.files)
    if (file.present) out += file.sha256 + "  " + file.path + "\n";
  return out;
}

Status readManifest(const std::string& text, Manifest& manifest) {
  try {
    boost::system::error_code error;
    const json::value root = json::parse(text, error);
    if (error) return Status{"not JSON: " + error.message()};
    const json::object& object = objectOf(root, "the manifest");
    Manifest read;
    read.program = ::text(object, "program");
    read.version = ::text(object, "version");
    read.identifier = ::text(object, "identifier");
    read.viewerUrl = ::text(object, "viewerUrl");
    read.jsonUrl = ::text(object, "jsonUrl");
    read.collectionRoot = ::text(object, "collectionRoot");
    read.ended = ::text(object, "ended");
    const json::object& counts = objectOf(member(object, "counts"), "member \"counts\"");
    read.images = number(counts, "images");
    for (const json::value& system : arrayOf(counts, "systems")) {
      const json::object& each = objectOf(system, "a coordinate system");
      read.systems.push_back(
          {number(each, "cameras"), number(each, "pointCloudFiles"), number(each, "points")});
    }
    for (const json::value& file : arrayOf(object, "files")) read.files.push_back(readFile(file));
    manifest = std::move(read);
    return Status{};
  } catch (const std::exception& error) {
    return Status{error.what()};
  }
}
