/*
 * Turns a Manifest into JSON and into SHA256SUMS lines, and reads both forms back. The writers
 * gather text in a buffer and hand it on in pieces, so a long file list need not be held as one
 * string; manifestText and sumsText join the pieces for callers that want it whole. The readers
 * fill a local value and move it out only at the end, so a failed read leaves the caller's object
 * as it was. Both hold paths and digests to the same rules.
 */
#include "manifest/manifest.h"

#include <boost/json.hpp>
#include <stdexcept>

namespace json = boost::json;

namespace {

// Escapes as well as quotes, so a quote or line break in a path or reason cannot end the JSON
// string early.
std::string quoted(const std::string& text) { return json::serialize(json::string_view(text)); }

// {"path":"bin/points_0_3.bin","size":71768,"modified":"...","sha256":"..."} or
// {"path":"thumbs/00000003.jpg","missing":"..."}: written by hand, a line for each of thousands.
void appendFile(const ManifestFile& file, std::string& out) {
  out += "{\"path\":" + quoted(file.path);
  if (file.present)
    out += ",\"size\":" + std::to_string(file.size) + ",\"modified\":" + quoted(file.modified) +
           ",\"sha256\":" + quoted(file.sha256);
  else
    out += ",\"missing\":" + quoted(file.missing);
  out += "}";
}

// Hands on what `out` holds once it is a piece's worth, and empties it.
void flushFull(std::string& out, const TextPieces& write) {
  // Below the limit nothing is written, so a writer must hand on the rest itself after its last
  // call. A piece can exceed the limit by the entry that filled it.
  if (out.size() < kTextPieceBytes) return;
  write(out);
  out.clear();
}

// The reference points into the parsed document and is good only while that lives. The helpers
// here throw on a wrong shape; readManifest turns that into a Status.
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

// Boost.JSON parses 71768 as a signed integer and uses the unsigned kind only for values too large
// for that, so both are accepted. -1 and 1.5 throw.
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
  // A zero byte would cut the path short in a call that takes a C string.
  if (path.empty() || path.front() == '/' || path.find('\0') != std::string::npos) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    // "bin/a" gives "bin", then "a", where no slash is left and substr runs to the end. "bin//a"
    // and "bin/" give an empty part and are refused. Only the text is judged: a link on the way is
    // not seen here.
    const std::string part = path.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

// Capital digits are refused, as digests are compared as plain strings.
bool isDigest(const std::string& text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

ManifestFile readFile(const json::value& value) {
  const json::object& object = objectOf(value, "a file");
  ManifestFile file;
  file.path = text(object, "path");
  if (!insideFolder(file.path))
    throw std::runtime_error("the path \"" + file.path + "\" leaves the collection folder");
  // "sha256" alone decides which form an entry has: with it, size and time must be there too;
  // without it, a reason must be.
  file.present = object.contains("sha256");
  if (!file.present) {
    file.missing = text(object, "missing");
    return file;
  }
  file.size = number(object, "size");
  file.modified = text(object, "modified");
  file.sha256 = text(object, "sha256");
  if (!isDigest(file.sha256))
    throw std::runtime_error("the digest of \"" + file.path + "\" is not 64 hexadecimal digits");
  return file;
}

}  // namespace

void writeManifestText(const Manifest& manifest, const TextPieces& write) {
  std::string out = "{\n";
  for (const auto& [name, value] :
       {std::pair<const char*, const std::string*>{"program", &manifest.program},
        {"version", &manifest.version},
        {"identifier", &manifest.identifier},
        {"viewerUrl", &manifest.viewerUrl},
        {"jsonUrl", &manifest.jsonUrl},
        {"collectionRoot", &manifest.collectionRoot},
        {"ended", &manifest.ended}})
    out += std::string("  \"") + name + "\": " + quoted(*value) + ",\n";
  out += "  \"counts\": {\n    \"images\": " + std::to_string(manifest.images) +
         ",\n    \"coordinateSystems\": " + std::to_string(manifest.systems.size()) +
         ",\n    \"systems\": [";
  for (std::size_t i = 0; i < manifest.systems.size(); ++i) {
    const SystemCounts& system = manifest.systems[i];
    // The comma goes before each entry but the first, so none trails whichever piece an entry ends
    // in.
    out += std::string(i ? "," : "") + "\n      {\"cameras\":" + std::to_string(system.cameras) +
           ",\"pointCloudFiles\":" + std::to_string(system.pointCloudFiles) +
           ",\"points\":" + std::to_string(system.points) + "}";
    flushFull(out, write);
  }
  // An empty list closes on its own line as "[]".
  out += manifest.systems.empty() ? "]\n  },\n" : "\n    ]\n  },\n";
  out += "  \"files\": [";
  for (std::size_t i = 0; i < manifest.files.size(); ++i) {
    out += i ? ",\n    " : "\n    ";
    appendFile(manifest.files[i], out);
    flushFull(out, write);
  }
  out += manifest.files.empty() ? "]\n}\n" : "\n  ]\n}\n";
  // There is text left here even after a flush, as the closing brackets were just added.
  write(out);
}

// Files listed as missing have no line. The folder check compares this text with the stored file
// byte for byte, so a change of format would make existing folders count as changed.
void writeSumsText(const Manifest& manifest, const TextPieces& write) {
  std::string out;
  for (const ManifestFile& file : manifest.files) {
    if (file.present) out.append(file.sha256).append("  ").append(file.path).append("\n");
    flushFull(out, write);
  }
  // With no file present, `write` is not called and the text is empty, which readSums takes as an
  // empty list.
  if (!out.empty()) write(out);
}

std::string manifestText(const Manifest& manifest) {
  std::string text;
  writeManifestText(manifest, [&text](const std::string& piece) { text += piece; });
  return text;
}

std::string sumsText(const Manifest& manifest) {
  std::string text;
  writeSumsText(manifest, [&text](const std::string& piece) { text += piece; });
  return text;
}

Status readManifest(const std::string& text, Manifest& manifest) {
  try {
    boost::system::error_code error;
    const json::value root = json::parse(text, error);
    if (error) return Status::failure("not JSON: " + error.message());
    const json::object& object = objectOf(root, "the manifest");
    Manifest read;
    // The parameter `text` hides the function of that name, hence the "::".
    read.program = ::text(object, "program");
    read.version = ::text(object, "version");
    read.identifier = ::text(object, "identifier");
    read.viewerUrl = ::text(object, "viewerUrl");
    read.jsonUrl = ::text(object, "jsonUrl");
    read.collectionRoot = ::text(object, "collectionRoot");
    read.ended = ::text(object, "ended");
    // "coordinateSystems" is written but not read: the length of "systems" gives the number.
    const json::object& counts = objectOf(member(object, "counts"), "member \"counts\"");
    read.images = number(counts, "images");
    for (const json::value& system : arrayOf(counts, "systems")) {
      const json::object& each = objectOf(system, "a coordinate system");
      read.systems.push_back(
          {number(each, "cameras"), number(each, "pointCloudFiles"), number(each, "points")});
    }
    for (const json::value& file : arrayOf(object, "files")) read.files.push_back(readFile(file));
    manifest = std::move(read);
    return Status::success();
  } catch (const std::exception& error) {
    return Status::failure(error.what());
  }
}

// One bad line fails the whole text. Entries carry no size or time, so a caller can hold files
// against the digest only.
Status readSums(const std::string& text, std::vector<ManifestFile>& files) {
  std::vector<ManifestFile> read;
  std::size_t number = 0;
  for (std::size_t start = 0; start < text.size(); ++number) {
    const std::size_t end = text.find('\n', start);
    // The last line needs its line break too, so a text cut off within a path is not taken for a
    // shorter path.
    if (end == std::string::npos)
      return Status::failure("line " + std::to_string(number + 1) + " does not end");
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    ManifestFile file;
    file.present = true;
    // 64 digits and two spaces make 66 characters, and the path needs at least one more. A shorter
    // line leaves the digest empty, so the test below stops at isDigest before compare(64, ...)
    // could throw on it.
    if (line.size() > 66) {
      file.sha256 = line.substr(0, 64);
      file.path = line.substr(66);
    }
    if (!isDigest(file.sha256) || line.compare(64, 2, "  ") != 0 || !insideFolder(file.path))
      return Status::failure("line " + std::to_string(number + 1) +
                             " is not a digest, two spaces and a path inside the folder");
    read.push_back(std::move(file));
  }
  files = std::move(read);
  return Status::success();
}
