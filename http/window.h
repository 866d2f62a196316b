// What a connection of a batch sends, and when: the window of requests in flight, its refill, the
// lone request after a failure, the request that asks for a connection of its own, and the cap a
// server showed it sets. Decided here; OriginBatch::runConnection only does what it says.
#pragma once

#include <cstddef>
#include <limits>

#include "http/reconnect.h"

// Requests kept in flight on one connection: as many as nginx answers on one connection by
// default, so a whole batch of that size goes in one round trip. Requests are written while answers
// are read, so no write waits on a server that is itself waiting for its answers to be read.
constexpr std::size_t kWindow = 1000;
// Requests are added once this many answers are in: fewer, larger writes.
constexpr std::size_t kRefillRequests = 32;

// What a batch has learnt of its origin, carried from one connection to the next.
struct WindowPolicy {
  bool lone = false;  // the first unanswered request goes alone, until it is answered
  // Requests one connection carries at most: what the server showed it takes, once it did.
  std::size_t perConnection = std::numeric_limits<std::size_t>::max();
};

// Where a connection stands when it may send.
struct WindowState {
  std::size_t inFlight = 0;       // sent on it and not yet answered
  std::size_t unsent = 0;         // requests of the batch not yet sent
  std::size_t sentOnIt = 0;       // requests the batch sent on it so far
  std::size_t carriedBefore = 0;  // answers it carried before the batch began (a warm one)
  bool afterAnswer = false;       // an answer just came in (else the connection begins)
  bool nextAlone = false;         // the next unsent request asks for a connection of its own
  bool sentAlone = false;         // it carries such a request: nothing more goes on it
};

struct SendOrder {
  std::size_t count = 0;  // requests to send now, in order
  bool alone = false;     // the one request is sent alone: nothing follows it on the connection
};

// The window is kWindow requests in flight, one while the policy is lone; after an answer it is
// topped up only once kRefillRequests answers are in. No connection is sent more than the server
// showed it takes, counting what a warm one carried before. A request that asks for a connection
// of its own goes only first on a fresh one, and then alone; requests before it go as usual and
// the connection ends once they are answered (the loop stops before such a request).
SendOrder requestsToSend(const WindowPolicy& policy, const WindowState& state);

// The policy for the next connection, after one ended as `end` says and `next` was decided: a
// server that closed after so many answers showed how many it takes on one connection.
WindowPolicy nextPolicy(WindowPolicy policy, NextConnection next, const ConnectionEnd& end);
