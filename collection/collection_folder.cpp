/*
 * Spells the names in a collection folder, builds paths from them and keeps the folders open while
 * a run writes. The path methods need only root_ and work without open(). After open() has made
 * the folders, the accessors open each inner one below rootFolder_ on first use and keep its
 * handle. Stored files are read through rootFolder_ once it is set, else through the root's path.
 * storingFolders() pairs each folder that is there with a test for the names stored in it, so a
 * change to a name function needs the same change in its test.
 */
#include "collection/collection_folder.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "base/folder.h"

// These constants are visible to other sources only because the header declares them extern first;
// a namespace-scope const is otherwise private to its source file.
const char* const kSoapFileName = "soap.xml";
const char* const kJsonFileName = "0.json";
const char* const kManifestFileName = "manifest.json";
const char* const kSumsFileName = "SHA256SUMS";
const char* const kViewPageFileName = "index.html";
const char* const kViewCollectionFileName = "collection.js";

// The underscore between the numbers keeps pairs apart: 1 and 23 give points_1_23.bin, 12 and 3
// give points_12_3.bin.
std::string pointCloudFileName(uint32_t cs, uint32_t n) {
  return "points_" + std::to_string(cs) + "_" + std::to_string(n) + ".bin";
}

// Eight digits is a minimum width: 7 becomes 00000007, while 123456789 keeps its nine digits. The
// buffer has room for the 20 digits of the largest 64-bit number.
std::string thumbnailFileName(std::size_t image) {
  char number[32];
  std::snprintf(number, sizeof number, "%08zu", image);
  return std::string(number) + ".jpg";
}

std::string pointsPlyFileName(std::size_t cs) { return "points_" + std::to_string(cs) + ".ply"; }

std::string camerasPlyFileName(std::size_t cs) { return "cameras_" + std::to_string(cs) + ".ply"; }

std::string viewPointsFileName(std::size_t cs) { return "points_" + std::to_string(cs) + ".js"; }

std::string refusedStoredFile(const std::string& reason) {
  return reason + " (delete the file to fetch it again)";
}

namespace {

// The folders inside the collection folder.
const char* const kBin = "bin";
const char* const kThumbs = "thumbs";
const char* const kPly = "ply";
const char* const kView = "view";
// This folder and the next have no Inner member: open() makes them, but no file is stored in them
// through this class.
const char* const kVisualize = "visualize";
const char* const kDistort = "distort";

// Skips a decimal number as std::to_string writes it (no sign, no leading zero) at `at`.
bool skipNumber(const std::string& name, std::size_t& at) {
  // The cast to unsigned char matters for bytes above 127, which as negative chars would be
  // undefined input to isdigit().
  const std::size_t start = at;
  while (at < name.size() && std::isdigit(static_cast<unsigned char>(name[at]))) ++at;
  // At least one digit is needed, and a leading zero passes only alone: "0" and "10" are numbers
  // here, "07" and "" are not.
  return at > start && (at - start == 1 || name[start] != '0');
}

// On a mismatch `at` stays where it was, so a caller can try another text at the same place.
bool skipText(const std::string& name, std::size_t& at, const char* text) {
  if (name.compare(at, std::strlen(text), text) != 0) return false;
  at += std::strlen(text);
  return true;
}

bool isRootFileName(const std::string& name) {
  return name == kSoapFileName || name == kJsonFileName || name == kManifestFileName ||
         name == kSumsFileName;
}

// For "points_10_3.bin" the position moves 7, 9, 10, 11, 15 and ends at the name's size. The final
// comparison turns away names with anything after the extension, such as "points_0_0.bin.tmp".
bool isPointCloudFileName(const std::string& name) {
  std::size_t at = 0;
  return skipText(name, at, "points_") && skipNumber(name, at) && skipText(name, at, "_") &&
         skipNumber(name, at) && skipText(name, at, ".bin") && at == name.size();
}

// Counts digits itself instead of calling skipNumber(), which would refuse the leading zeros of
// the padding.
bool isThumbnailFileName(const std::string& name) {
  std::size_t at = 0;
  while (at < name.size() && std::isdigit(static_cast<unsigned char>(name[at]))) ++at;
  return at == 8 && skipText(name, at, ".jpg") && at == name.size();
}

// When "points_" does not match, `at` is still 0, so "cameras_" is tried from the start of the
// name.
bool isPlyFileName(const std::string& name) {
  std::size_t at = 0;
  return (skipText(name, at, "points_") || skipText(name, at, "cameras_")) &&
         skipNumber(name, at) && skipText(name, at, ".ply") && at == name.size();
}

bool isViewFileName(const std::string& name) {
  std::size_t at = 0;
  return name == kViewPageFileName || name == kViewCollectionFileName ||
         (skipText(name, at, "points_") && skipNumber(name, at) && skipText(name, at, ".js") &&
          at == name.size());
}

}  // namespace

std::string CollectionFolder::descriptorFile() const { return joinPath(root_, kSoapFileName); }

std::string CollectionFolder::jsonFile() const { return joinPath(root_, kJsonFileName); }

std::string CollectionFolder::pointCloudFile(uint32_t cs, uint32_t n) const {
  return joinPath(root_, joinPath(kBin, pointCloudFileName(cs, n)));
}

std::string CollectionFolder::thumbnailFile(std::size_t image) const {
  return joinPath(root_, joinPath(kThumbs, thumbnailFileName(image)));
}

std::string CollectionFolder::pointsPlyFile(std::size_t cs) const {
  return joinPath(root_, joinPath(kPly, pointsPlyFileName(cs)));
}

std::string CollectionFolder::camerasPlyFile(std::size_t cs) const {
  return joinPath(root_, joinPath(kPly, camerasPlyFileName(cs)));
}

std::string CollectionFolder::manifestFile() const { return joinPath(root_, kManifestFileName); }

std::string CollectionFolder::sumsFile() const { return joinPath(root_, kSumsFileName); }

std::string CollectionFolder::viewPageFile() const {
  return joinPath(root_, joinPath(kView, kViewPageFileName));
}

std::string CollectionFolder::viewCollectionFile() const {
  return joinPath(root_, joinPath(kView, kViewCollectionFileName));
}

std::string CollectionFolder::viewPointsFile(std::size_t cs) const {
  return joinPath(root_, joinPath(kView, viewPointsFileName(cs)));
}

std::string CollectionFolder::thumbsPath() const { return joinPath(root_, kThumbs); }

// FolderFile is given the folder and the name below it separately, so the root is first cut off
// the path.
FolderFile CollectionFolder::storedFile(const std::string& path) const {
  if (rootFolder_) return FolderFile(*rootFolder_, relativePath(path));
  return FolderFile(root_, relativePath(path));
}

FolderHandle CollectionFolder::storedFolder(const std::string& relative) const {
  return rootFolder_ ? openStoredFolder(*rootFolder_, relative) : openStoredFolder(root_, relative);
}

// The slash belongs to the prefix so that root "id" does not match "id2/0.json". A path outside
// the root comes back unchanged.
std::string CollectionFolder::relativePath(const std::string& path) const {
  const std::string prefix = root_ + "/";
  return path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
}

std::string CollectionFolder::pathOf(const std::string& relative) const {
  return joinPath(root_, relative);
}

// bin counts as asked for from the start because open() makes it on every run; the others wait for
// open()'s arguments. Until then even binFolder() throws, since rootFolder_ is null.
CollectionFolder::CollectionFolder(std::string root)
    : root_(std::move(root)),
      bin_{kBin, true, nullptr},
      thumbs_{kThumbs, false, nullptr},
      ply_{kPly, false, nullptr},
      view_{kView, false, nullptr} {}

std::unique_ptr<FolderLock> CollectionFolder::open(bool withThumbnails, bool withPly,
                                                   bool withView) {
  // The root is opened by name below the current directory, which therefore has to be the right
  // one at this moment.
  rootFolder_ = openOwnFolder(*openFolder("."), root_, true);
  // The caller owns the lock and this object keeps no reference to it. If a folder below cannot be
  // opened, the exception destroys the lock on its way out.
  auto lock = std::make_unique<FolderLock>(rootFolder_);
  // Made and checked now; held open only once files go into them, so that the many collections
  // prepared ahead of their files hold a descriptor each, not five.
  for (const char* made : {kBin, kVisualize, kDistort}) openOwnFolder(*rootFolder_, made, true);
  // The flags are recorded because opened() goes by them, not by what is on disk: a folder left by
  // an earlier run is still refused when this run did not ask for it.
  thumbs_.asked = withThumbnails;
  ply_.asked = withPly;
  view_.asked = withView;
  for (const Inner* inner : {&thumbs_, &ply_, &view_})
    if (inner->asked) openOwnFolder(*rootFolder_, inner->name, true);
  return lock;
}

// False before open(), when there is no opened folder to compare the path with.
bool CollectionFolder::movedSinceOpened() const {
  return rootFolder_ && !stillAtItsPath(*rootFolder_);
}

const FolderHandle& CollectionFolder::rootFolder() const {
  if (!rootFolder_) throw std::logic_error(root_ + ": not opened for writing");
  return rootFolder_;
}

// Const, yet it fills inner.folder on first use, which is why that field is mutable. Later calls
// return the same handle.
const FolderHandle& CollectionFolder::opened(const Inner& inner) const {
  if (!inner.asked)
    throw std::logic_error(joinPath(root_, inner.name) + ": not opened for writing");
  // Below the collection folder's own descriptor, as open() made it, whatever its path is now.
  if (!inner.folder) inner.folder = openOwnFolder(*rootFolder(), inner.name, true);
  return inner.folder;
}

std::vector<StoringFolder> CollectionFolder::storingFolders() const {
  const OpenFolder& root = *rootFolder();
  // Reuses a handle that is already held. Otherwise the folder is opened for this list alone,
  // without being made, and the handle is not stored in the Inner.
  const auto openedOrThere = [&root](const Inner& inner) {
    return inner.folder ? inner.folder : openOwnFolder(root, inner.name, false);
  };
  std::vector<StoringFolder> folders = {{rootFolder_, isRootFileName},
                                        {openedOrThere(bin_), isPointCloudFileName},
                                        {openedOrThere(thumbs_), isThumbnailFileName},
                                        {openedOrThere(ply_), isPlyFileName},
                                        {openedOrThere(view_), isViewFileName}};
  // Drops the folders that gave a null handle; the rest keep the order root, bin, thumbs, ply,
  // view.
  std::vector<StoringFolder> there;
  for (StoringFolder& folder : folders)
    if (folder.folder) there.push_back(std::move(folder));
  return there;
}
