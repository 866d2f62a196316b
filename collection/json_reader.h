// Reads the stored collection JSON (0.json) into a collection's images and coordinate systems.
#pragma once

#include <string>

#include "collection/collection.h"

// The whole text of a file, each line followed by one line feed; empty when it cannot be opened.
std::string readTextFile(const std::string& path);

// Fills collection.imageSet and collection.coordSystems (both empty before) from
// <identifier>/0.json. Throws std::runtime_error naming 0.json: for a syntax error with its line
// and column, for a value of the wrong type or a missing member with the type message and the
// member's place, for a too short array, and for a point-cloud file count outside 0..2^32-1.
void readCollectionJson(Collection& collection);

// The same on a text in memory; `where` names it in messages.
void readCollectionJsonText(Collection& collection, const std::string& text,
                            const std::string& where);
