// Reads the stored collection JSON (0.json) into a collection's images and coordinate systems.
#pragma once

#include <cstdint>
#include <string>

#include "base/status.h"
#include "collection/collection.h"
#include "collection/collection_folder.h"

// The counts of a collection are numbers from the network: these bounds lie far beyond any real
// collection (at a few thousand points a file, billions of points), and keep the lists made from
// them small whatever a few bytes of JSON claim. They bound the whole collection, all coordinate
// systems together.
constexpr std::uint32_t kMaxPointFiles = 1000000;
constexpr std::int32_t kMaxImages = 1000000;
constexpr std::int32_t kMaxCoordSystems = 1000000;
// A collection JSON is never larger, as an answer or as a stored file (refused unread).
constexpr std::uint64_t kMaxJsonBytes = 256ull * 1024 * 1024;

// The whole text of a JSON file the program stored or wrote inside a folder (0.json,
// manifest.json), opened as a FolderFile, each line followed by one line feed: ok (an absent file
// reads as empty), or "not a regular file", "is a link, not a stored file", "larger than 256
// MiB" (unread).
Status readJsonFileText(FolderFile& file, std::string& text);

// Fills collection.imageSet and collection.coordSystems (both empty before) from the folder's
// 0.json, the entry named by collection.identifier: its first complete JSON value, whatever follows
// it. Ok, or why it does not read, without the file's name: a text without a complete value (with
// the line and column of the fault), a value of the wrong type or a missing member (with the type
// message and the member's place), a too short array, counts beyond the bounds above or an image
// URL longer than kMaxUrlBytes (before any list is made), not a regular file, or (unread) larger
// than kMaxJsonBytes.
Status readCollectionJsonFile(Collection& collection, const CollectionFolder& folder);

// Fills collection.imageSet and collection.coordSystems (both empty before) from the text of an
// answer, as readCollectionJsonFile fills them from 0.json: ok, or why the text does not read (the
// reason readCollectionJsonFile would give, without the file's name), the collection then left as
// it was. What an answer passes before it is stored as 0.json, so that no run stores what every
// later run would refuse, nor reads again the file it has just read.
Status readCollectionJsonAnswer(Collection& collection, const std::string& text);
