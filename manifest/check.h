// Checking a collection folder offline: every file its manifest lists is there as it was stored,
// and every stored file the readers know reads.
#pragma once

#include <cstddef>
#include <vector>

#include "base/status.h"
#include "collection/collection_folder.h"
#include "manifest/record.h"

struct FolderCheck {
  bool folderFound = false;
  // What the files were held against: manifest.json, else SHA256SUMS; with neither, the readers
  // alone checked the folder.
  FolderRecord::Source record = FolderRecord::Source::none;
  std::size_t files = 0;  // files looked at
  // Each problem once, its path as the folder names it: "missing", "changed since it was stored",
  // "not readable: <why>", "is a link, not a stored file", "not in the record" (a file 0.json
  // names that the record omits), or "missing (not stored: <why>)" for a file the record lists as
  // never stored.
  std::vector<FileError> problems;
};

// Reads the folder's record (manifest.json, else SHA256SUMS) and checks each file it lists (its
// size and SHA-256, the whole file read), SHA256SUMS against the manifest, then reads soap.xml,
// 0.json and the point-cloud files 0.json names as a run would, and finds each file 0.json says
// the folder holds (every point-cloud file; the thumbnails when the record lists one or thumbs/
// holds any) in the record. Files are opened as FolderFile opens them. A missing folder is one
// problem.
FolderCheck checkCollectionFolder(const CollectionFolder& folder, const std::string& identifier);
