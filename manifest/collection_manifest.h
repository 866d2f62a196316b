// Writing a collection folder's manifest at the end of a run: every file the collection should
// have, its size, time and digest, from the digests the run took as it stored files and, for the
// others, from the last manifest while their stamps stay the same.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/sha256.h"
#include "base/status.h"
#include "collection/collection.h"
#include "collection/collection_folder.h"
#include "manifest/manifest.h"
#include "manifest/record.h"
#include "pointcloud/missing_files.h"

// What a run knows of a collection's files when it ends; paths as the folder names them, each
// once among `required` and `optional`.
struct ManifestSources {
  std::vector<std::string> required;  // the files the run wanted, listed present or missing
  std::vector<std::string> optional;  // files of kinds it did not ask for, listed when present
  std::vector<FileError> missing;     // why wanted files are not usable
  // Why wanted files a fetch left missing are not there, each list in the order of `required`:
  // not copied, they may hold a million.
  std::vector<const MissingFiles*> unfetched;
  std::vector<FileDigest> stored;  // digests of the files the run wrote
  // The folder's record (read here when not given), and the files held against it as the run
  // began; the others are held against it here.
  const FolderRecord* record = nullptr;
  const VerifiedFiles* verified = nullptr;
};

// The manifest of the folder as it stands: `header` gives the program, its version and the viewer
// URL; the collection its identifier, URLs and counts; the time is now. A file the run stored is
// listed with the digest taken as it was stored; any other as verifyStoredFiles found it, except
// that the record's entry stands for a file that changed, that the reader refuses (in `missing`),
// that a fetch left missing (in `unfetched`) or that is no longer a regular file: the record keeps
// what the service sent. A file the record does not know and that is not usable is listed missing
// with why. `filesRead` counts the files read for their digests here. Throws std::runtime_error
// naming a file that cannot be read.
Manifest collectionManifest(const Manifest& header, const Collection& collection,
                            const CollectionFolder& folder, const ManifestSources& sources,
                            std::size_t* filesRead = nullptr);

// Writes manifest.json and SHA256SUMS into the folder as opened (CollectionFolder::open), each
// through a temporary name.
void writeManifest(const CollectionFolder& folder, const Manifest& manifest);
