// The collection folder's layout: made once from the collection identifier, it names every entry
// a run makes, writes or reads. Nothing else spells these names.
//
//   <identifier>/                the collection folder, in the current directory
//     soap.xml                   the service's descriptor
//     0.json                     the collection JSON
//     bin/points_<cs>_<n>.bin    point-cloud file n of coordinate system cs
//     visualize/  distort/       made empty, for other tools
//     thumbs/<%08d>.jpg          thumbnail of image i (with "thumb")
//     ply/points_<cs>.ply        PLY export of a coordinate system (with "ply")
//     ply/cameras_<cs>.ply
//     SHA256SUMS  manifest.json  what the run that wrote them stored, with digests
//     view/index.html            the viewer page (with "view"), its data beside it:
//     view/collection.js         the collection's counts, cameras and images
//     view/points_<cs>.js        the points of a coordinate system
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/folder_file.h"
#include "base/open_folder.h"

// The names of the files, each in its folder.
extern const char* const kSoapFileName;            // "soap.xml"
extern const char* const kJsonFileName;            // "0.json"
extern const char* const kManifestFileName;        // "manifest.json"
extern const char* const kSumsFileName;            // "SHA256SUMS"
extern const char* const kViewPageFileName;        // "index.html"
extern const char* const kViewCollectionFileName;  // "collection.js"
// "points_<cs>_<n>.bin": a point-cloud file's name, the same in bin/ and under the collection
// root URL that serves it.
std::string pointCloudFileName(uint32_t cs, uint32_t n);
std::string thumbnailFileName(std::size_t image);  // "<%08d>.jpg"
std::string pointsPlyFileName(std::size_t cs);     // "points_<cs>.ply"
std::string camerasPlyFileName(std::size_t cs);    // "cameras_<cs>.ply"
std::string viewPointsFileName(std::size_t cs);    // "points_<cs>.js"

// Why a stored file is refused, and what to do: nothing present is ever replaced (without
// --repair), so no later run would fetch it by itself. "<reason> (delete the file to fetch it
// again)".
std::string refusedStoredFile(const std::string& reason);

// A folder the program stores files in, open, and which names it stores there: what a stopped
// run may have left in it under a temporary name. Other tools' folders (visualize/, distort/) are
// none.
struct StoringFolder {
  FolderHandle folder;
  bool (*storedHere)(const std::string& name);
};

class CollectionFolder {
 public:
  // `root` is the identifier (or, for tools, any folder path); nothing is checked or made here.
  explicit CollectionFolder(std::string root);

  // Opens the collection folder for a run, in the current directory, and takes its lock; then,
  // no other run writing into it, the folders inside it: bin, visualize, distort, and thumbs, ply
  // and view when asked for. Each is made when missing and opened once, relative to its parent's
  // descriptor, as openOwnFolder opens it (a link, or a folder of another user, is refused): every
  // file the run writes goes in through these descriptors, wherever their paths lead meanwhile.
  // `root` must be one name. Returns the lock. Throws std::runtime_error naming the folder that
  // cannot be opened or locked.
  std::unique_ptr<FolderLock> open(bool withThumbnails, bool withPly, bool withView);
  // The folders open() made, each opened below the collection folder's descriptor when first
  // asked for and held from then on. Each throws std::logic_error when open() did not make it,
  // std::runtime_error as open() does.
  const FolderHandle& rootFolder() const;
  const FolderHandle& binFolder() const { return opened(bin_); }
  const FolderHandle& thumbsFolder() const { return opened(thumbs_); }
  const FolderHandle& plyFolder() const { return opened(ply_); }
  const FolderHandle& viewFolder() const { return opened(view_); }
  // True when open() opened the collection folder and its path names another entry now, or none.
  bool movedSinceOpened() const;

  const std::string& root() const { return root_; }
  std::string descriptorFile() const;
  std::string jsonFile() const;
  std::string pointCloudFile(uint32_t cs, uint32_t n) const;
  std::string thumbnailFile(std::size_t image) const;
  std::string thumbsPath() const;  // the folder of the thumbnails
  std::string pointsPlyFile(std::size_t cs) const;
  std::string camerasPlyFile(std::size_t cs) const;
  std::string manifestFile() const;
  std::string sumsFile() const;
  std::string viewPageFile() const;
  std::string viewCollectionFile() const;
  std::string viewPointsFile(std::size_t cs) const;
  // A path of this folder relative to its root ("bin/points_0_3.bin"), and back.
  std::string relativePath(const std::string& path) const;
  std::string pathOf(const std::string& relative) const;

  // A stored file at one of this folder's paths, or a folder below its root ("" for the root
  // itself), opened for reading as FolderFile opens names: below the folder open() opened when it
  // did, so that no rename of a path during the run moves what is read; else below the root's path
  // (a check, a tool).
  FolderFile storedFile(const std::string& path) const;
  FolderHandle storedFolder(const std::string& relative) const;  // null when none

  // Of the root, bin, thumbs, ply and view, those there after open(), with the names stored in
  // each: thumbs, ply and view not asked for are opened here (without making them).
  std::vector<StoringFolder> storingFolders() const;

 private:
  // A folder inside the collection folder, and whether this run writes into it.
  struct Inner {
    const char* name;
    bool asked = false;
    mutable FolderHandle folder;  // opened on first use
  };
  const FolderHandle& opened(const Inner& inner) const;

  std::string root_;
  FolderHandle rootFolder_;
  Inner bin_, thumbs_, ply_, view_;
};
