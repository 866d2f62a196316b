// Folders opened once and written into through their descriptors: a rename of a path while a run
// goes on (another user swapping a folder of a shared parent for a link) cannot move where bytes
// go. Paths remain, for messages only.
#pragma once

#include <functional>
#include <memory>
#include <string>

// An open folder and the path it was opened by, relative to the current directory.
class OpenFolder {
 public:
  OpenFolder(int descriptor, std::string path);
  ~OpenFolder();
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;

  int descriptor() const { return descriptor_; }
  const std::string& path() const { return path_; }
  // The path of an entry, for messages: "<path>/<name>", or the name alone in ".".
  std::string pathOf(const std::string& name) const;

 private:
  int descriptor_;
  std::string path_;
};

// Shared by everything that writes into the folder (thousands of requests hold one).
using FolderHandle = std::shared_ptr<const OpenFolder>;

// The folder at the path, following links, as the user or a tool named it ("." for the current
// directory). Throws std::runtime_error "<path>: cannot open the folder: <reason>".
FolderHandle openFolder(const std::string& path);

// The folder `name` (one entry, no "/") in `parent`, made first when `make` and missing; without
// `make` a missing one gives null. Opened without following a link, and refused
// (std::runtime_error naming it) when it is a link or anything but a folder, or when it belongs to
// a user other than root and the one running: in a shared parent, such a folder could lead the
// files written into it anywhere its owner likes.
FolderHandle openOwnFolder(const OpenFolder& parent, const std::string& name, bool make);

// Tells `each` the name of every entry of the folder but "." and "..", until it returns false;
// false when the folder cannot be listed. Read through a descriptor of its own, so the folder's
// stays where it is.
bool forEachName(const OpenFolder& folder, const std::function<bool(const std::string&)>& each);

// True while the folder's path still names the folder that was opened (the same device and inode,
// the entry itself and not a link); false once it was renamed, removed or replaced.
bool stillAtItsPath(const OpenFolder& folder);

// The advisory lock (flock) of a collection folder, held while a run writes into it; taken on the
// folder's own descriptor, so that no file of its own appears in it and no descriptor is added.
class FolderLock {
 public:
  // Throws std::runtime_error naming the folder when another run holds the lock, or it cannot be
  // taken.
  explicit FolderLock(FolderHandle folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  FolderHandle folder_;
};
