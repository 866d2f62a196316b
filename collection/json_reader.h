// Reads the stored collection JSON (0.json) into a collection's images and coordinate systems.
#pragma once

#include <cstdint>
#include <string>

#include "collection/collection.h"
#include "collection/collection_folder.h"

// A coordinate system's point-cloud file count is a number from the network: far beyond any real
// collection (at a few thousand points a file, billions of points), and small enough that the
// lists of names and URLs made from it stay small.
constexpr std::uint32_t kMaxPointFilesPerSystem = 1000000;

// The whole text of a file, each line followed by one line feed; empty when it cannot be opened.
std::string readTextFile(const std::string& path);

// Fills collection.imageSet and collection.coordSystems (both empty before) from the folder's
// 0.json, the entry named by collection.identifier: its first complete JSON value, whatever follows
// it. Throws std::runtime_error naming 0.json: for a text without a complete value with the line
// and column of the fault, for a value of the wrong type or a missing member with the type message
// and the member's place, for a too short array, for a point-cloud file count outside
// 0..kMaxPointFilesPerSystem (before any list is made), and when it is not a regular file.
void readCollectionJson(Collection& collection, const CollectionFolder& folder);

// Why the text would not read as a collection JSON's value ("" when it holds one): what an
// answer must pass before it is stored as 0.json.
std::string jsonValueProblem(const std::string& text);

// The same on a text in memory; `where` names it in messages.
void readCollectionJsonText(Collection& collection, const std::string& text,
                            const std::string& where);
