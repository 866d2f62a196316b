// The record a collection folder holds of what the service sent: manifest.json, else
// SHA256SUMS, else none; and the files on disk held against it, so that a file changed since it
// was stored is found and never certified anew.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "collection/collection_folder.h"
#include "manifest/manifest.h"

struct FolderRecord {
  enum class Source { none, manifest, sums };
  Source source = Source::none;
  Manifest manifest;  // read from SHA256SUMS, only its files' paths and digests
  // Why the manifest.json (or SHA256SUMS) standing in the folder could not be the record, with
  // the file's path; empty when it was, or was not there.
  FileError problem;

  // The present file the record lists at this path (relative to the folder), or null.
  const ManifestFile* find(const std::string& relative) const;
  std::unordered_map<std::string, std::size_t> present;  // index into manifest.files
};

// manifest.json when it reads and is of this identifier, else SHA256SUMS when it reads, else none.
FolderRecord readFolderRecord(const CollectionFolder& folder, const std::string& identifier);

// What a file on disk is against the record.
enum class StoredState {
  intact,   // its size and time are those recorded, or its digest is; or there was no entry
  changed,  // its digest is no longer the recorded one
  link,     // a link stands at its name
  other,    // no regular file stands at its name (a folder, a FIFO, ...)
};

struct VerifiedFile {
  StoredState state = StoredState::intact;
  // intact: the file's size, time and digest; changed: the record's entry, which stands.
  ManifestFile entry;
};

struct VerifiedFiles {
  std::unordered_map<std::string, VerifiedFile> files;  // by path as the folder names it
  std::size_t read = 0;                                 // files read for their digests
  std::size_t fromDisk = 0;                             // of those, files the record did not list
};

// Holds each of the paths (as the folder names them) that stands in the folder against the
// record: a file is read only when its size or time is not the recorded one (always with a record
// of digests alone, or none). Absent paths are left out. Without `digests`, only what stands at
// each name is told, nothing read. Files are opened as FolderFile opens them. Throws
// std::runtime_error naming a file that cannot be read.
void verifyStoredFiles(const CollectionFolder& folder, const FolderRecord& record,
                       const std::vector<std::string>& paths, VerifiedFiles& verified,
                       bool digests = true);
