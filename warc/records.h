// The records a run writes: a warcinfo record at the start of each file, a request and response
// pair for each HTTP exchange, and a metadata record holding each collection's manifest. Pure:
// each builds its records from the bytes given, with fresh record ids.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "warc/record.h"

// "software: …", "format: WARC File Format 1.1", conformsTo and the command line, as
// application/warc-fields, for the file `filename`.
WarcRecord warcinfoRecord(const std::string& software, const std::string& commandLine,
                          const std::string& filename, std::chrono::system_clock::time_point time);

// One request and what came back for it, as they went over the wire.
struct Exchange {
  std::string request;   // the bytes sent: request line, headers, body
  std::string response;  // the bytes received: status line, headers, body as coded and framed
  std::string targetUri;
  std::string ipAddress;                       // of the peer, "" when there was none
  std::chrono::system_clock::time_point time;  // when the request began
  Truncation truncated = Truncation::none;     // why the response holds less than the answer
};

// The request record, then the response record, of one capture: the same WARC-Date, each naming
// the other in WARC-Concurrent-To, each with the digest of its block and of its payload (see
// http_payload.h); the truncation goes on the response.
std::vector<WarcRecord> exchangeRecords(const Exchange& exchange);

// A metadata record of the manifest.json bytes, its target the collection's viewer URL: the
// manifest describes what was fetched for that page and is not what the page answers, so a
// replaying reader must not take it for the page as a resource record would make it.
WarcRecord manifestRecord(const std::string& viewerUrl, const std::string& manifest,
                          std::chrono::system_clock::time_point time);

// The arguments as one line for the warcinfo record, without the secrets they may hold: the
// password of a URL ("http://user:****@proxy") and the value of an Authorization or
// Proxy-Authorization header are masked. An argument with anything but plain characters is
// single-quoted as a shell would take it, with control characters written \xNN so that the line
// stays one line.
std::string commandLineWithoutSecrets(const std::vector<std::string>& arguments);
