// Fetching many files into local paths with as few connections and round trips as possible:
// per origin, one connection with requests pipelined and answers taken in request order.
#pragma once

#include <vector>

#include "http/client.h"
#include "http/fetch.h"

// Fetches every request, each origin's requests in order, answers for each in order; up to
// HttpClient::originsAtOnce() origins are served at once on the client's connection threads.
// Redirects (3xx with Location) are followed up to 5 hops. A file is stored only from a 2xx answer
// that arrived whole and passed its check; every other outcome leaves the file missing and says
// why. Failures that retryDecision says may pass are asked for again, in up to client.retries()
// rounds after waits of about 0.5, 1, 2 s (or what the server's Retry-After asks, at most 60 s):
// one wait per round for everything still owed, the longest any of them asks, not one per file.
// A request that is a call (FetchGroup::call) goes with its method and body, is not redirected
// (its 3xx is its failure), and when it asks to go alone has a connection of its own. A connection
// that ends early is replaced and the unanswered requests are asked again, so that every connection
// stores or gives up at least one file; bytes that arrive while no request is outstanding end the
// connection as a protocol error. Throws std::runtime_error naming the file when a local file
// cannot be written. `presentByKind` counts, per kind, files that were there before and are not
// asked for: the progress counts them as done.
std::vector<FetchResult> fetchFiles(HttpClient& client, const std::vector<FetchRequest>& requests,
                                    const FetchProgress& progress = nullptr,
                                    const std::vector<std::size_t>& presentByKind = {});

// The same, with each failure held once for the files that failed alike one after the other, to
// be spelled out by failureLine: for a collection's million files.
std::vector<FetchOutcome> fetchFileOutcomes(HttpClient& client,
                                            const std::vector<FetchRequest>& requests,
                                            const FetchProgress& progress = nullptr,
                                            const std::vector<std::size_t>& presentByKind = {});
