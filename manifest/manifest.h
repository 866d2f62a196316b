// The manifest of a collection folder: what the run that wrote it knew of the collection and of
// every file the folder should hold, as manifest.json and as the SHA256SUMS that sha256sum -c
// reads. Both formats, and how a run keeps them true: doc/formats/manifest.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/status.h"

// A file the collection should have, its path relative to the collection folder.
struct ManifestFile {
  std::string path;
  bool present = false;
  std::uint64_t size = 0;  // the rest when present
  std::string modified;    // as fileStamp gives it
  std::string sha256;
  std::string missing;  // why it is not there, when not present
};

struct SystemCounts {
  std::uint64_t cameras = 0;
  std::uint64_t pointCloudFiles = 0;
  std::uint64_t points = 0;
};

struct Manifest {
  std::string program;
  std::string version;
  std::string identifier;
  std::string viewerUrl;
  std::string jsonUrl;         // as the descriptor gave it
  std::string collectionRoot;  // as the descriptor gave it
  std::string ended;           // when the run ended, UTC, ISO 8601
  std::uint64_t images = 0;
  std::vector<SystemCounts> systems;  // per coordinate system, in order
  std::vector<ManifestFile> files;    // sorted by path
};

// manifest.json's text: the members in a fixed order, one file a line, so that two runs that
// found the same files write the same text but for the time they ended.
std::string manifestText(const Manifest& manifest);

// "<64 hex digits>  <path>\n" for each present file, in the manifest's order.
std::string sumsText(const Manifest& manifest);

// Where a text goes as it is made: in pieces of about kTextPieceBytes, so that the text of a
// million files is never held whole.
using TextPieces = std::function<void(const std::string& piece)>;
constexpr std::size_t kTextPieceBytes = 64 * 1024;

// The same texts, handed on in pieces.
void writeManifestText(const Manifest& manifest, const TextPieces& write);
void writeSumsText(const Manifest& manifest, const TextPieces& write);

// Reads manifest.json's text back: ok, or why it cannot be read (not JSON, a member missing or
// of the wrong type, a file path that leaves the folder).
Status readManifest(const std::string& text, Manifest& manifest);

// Reads SHA256SUMS's text back into present files with their paths and digests (no size or time):
// ok, or which line does not read (not "<64 hex digits>  <path>", a path that leaves the folder).
Status readSums(const std::string& text, std::vector<ManifestFile>& files);
