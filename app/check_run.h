// The offline check of collection folders (--check): no connection is made.
#pragma once

#include "app/collection_list.h"
#include "app/command_line.h"
#include "service/service_settings.h"

// Checks the folder of every collection of the list that falls into the shard, once each. Prints
// a line per problem ("<id>/bin/points_0_3.bin: missing") on standard error, then the collection's
// line on standard output ("<id>: 334 files, all intact", "<id>: 2 problems"); after several, a
// tally on standard error. Returns 0 when every folder is intact, 2 when a list could not be read
// on, else 1.
int runCheck(const ServiceSettings& settings, CollectionList& list, const Shard& shard);
