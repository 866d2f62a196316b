// The WARC file of a run (--warc): begun where the program started, fed with every exchange the
// client makes and with each collection's manifest, and closed at a record boundary when a stop
// signal ends the run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "http/client.h"
#include "warc/warc_writer.h"

// The writer of `file` (FILE of --warc, a path from the current directory), its warcinfo record
// naming the program and `arguments` without their secrets. Throws std::runtime_error naming the
// file when it cannot be begun. REQUIRES: the stop signals held (holdStopSignals), since it
// starts its writer thread.
std::unique_ptr<WarcWriter> beginRunWarc(const std::string& file, std::uint64_t maxSize,
                                         const std::vector<std::string>& arguments);

// Every exchange the client makes from now on goes to the writer, which outlives the client.
void recordExchanges(HttpClient& client, WarcWriter& writer);

// For a run that a stop signal ends: closes the file at a record boundary, keeping it, and says
// on standard error why when it could not be kept.
void closeWarcAfterStop(WarcWriter& writer);
