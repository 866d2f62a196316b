// Reads the stored collection descriptor (soap.xml) into a collection's info.
#pragma once

#include "collection/collection.h"

// Fills collection.info from <identifier>/soap.xml. The result element is the fourth level of first
// child elements; its fields are found by exact name, the first of duplicates counting.
// Throws std::runtime_error naming soap.xml when the file holds no result element or its JsonUrl
// or CollectionRoot is missing or empty: nothing later in the run could work without them.
void readCollectionInfo(Collection& collection);

// The same on a text in memory; `where` names it in messages.
void readDescriptorText(const std::string& xml, const std::string& where, CollectionInfo& info);
