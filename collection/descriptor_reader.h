// Reads the collection descriptor (soap.xml) into a collection's info.
#pragma once

#include <cstddef>
#include <string>

#include "base/status.h"
#include "collection/collection.h"
#include "collection/collection_folder.h"

// A descriptor is a small document: larger or deeper ones are refused before they are parsed,
// so that no answer can make the XML parser run out of stack or memory.
constexpr std::size_t kMaxDescriptorBytes = 1024 * 1024;
constexpr std::size_t kMaxDescriptorDepth = 64;

// Fills `info` from the descriptor text. The result element is the fourth level of first child
// elements; its fields are found by exact name, the first of duplicates counting. Ok, or why the
// run cannot go on with it: too large or too deeply nested (named with its
// bound), no result element, JsonUrl or CollectionRoot missing or empty (the service's own
// Result, when it gave one other than "OK", is quoted instead), not an http:// or https:// URL,
// or longer than kMaxUrlBytes.
Status readDescriptor(const std::string& xml, CollectionInfo& info);

// readDescriptor on the text of the folder's soap.xml, read as FolderFile reads it: ok, or why it
// does not read (a missing file reads as empty).
Status readDescriptorFile(const CollectionFolder& folder, CollectionInfo& info);
