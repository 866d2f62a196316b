// Checking a collection folder offline: every file its manifest lists is there as it was stored,
// and every stored file the readers know reads.
#pragma once

#include <cstddef>
#include <vector>

#include "base/status.h"
#include "collection/collection_folder.h"

struct FolderCheck {
  bool folderFound = false;
  bool manifestFound = false;  // else the readers alone checked the folder
  std::size_t files = 0;       // files looked at
  // Each problem once, its path as the folder names it: "missing", "changed since it was stored",
  // "not readable: <why>", or "missing (not stored: <why>)" for a file the manifest records as
  // never stored.
  std::vector<FileError> problems;
};

// Reads the folder's manifest and checks each file it lists (its size and SHA-256, the whole
// file read), SHA256SUMS against the manifest, then reads soap.xml, 0.json and the point-cloud
// files 0.json names as a run would. A missing folder is one problem.
FolderCheck checkCollectionFolder(const CollectionFolder& folder, const std::string& identifier);
