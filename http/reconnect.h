// What a batch does on an origin's next connection, from how the previous one ended with requests
// still unanswered.
#pragma once

#include <cstddef>
#include <string>

// How a connection of a batch ended: what decides the next connection, and for an unannounced
// end what happened to the connection and to the answer of the first request without a result.
struct ConnectionEnd {
  bool announced = false;    // by a "Connection: close" answer or a close-delimited one
  bool startedLone = false;  // the connection began with one request alone
  bool reused = false;       // it was a warm connection left open by an earlier step
  bool anyByte = false;      // something arrived on it
  bool timedOut = false;     // it ended by the time-out (silence or a trickle)
  std::size_t settled = 0;   // answers taken on it
  std::string reason;        // why the requests still owed got no answer on it
  std::string fileReason;    // why the first of them got none
  bool reset = false;        // the peer reset the connection: that may pass
  // The first unanswered request's answer had begun when the server closed the connection.
  bool cut = false;
  // That request is a call (a POST) whose answer had begun: the server acted on it, and the call
  // is not made again, whatever ended the answer.
  bool actedOn = false;
  bool closedByServer = false;  // an answer said it was the last on the connection
  bool reusable = false;        // every answer is in and the connection may carry more
  std::size_t carried = 0;      // answers the connection carried in all, earlier steps included
};

enum class NextConnection {
  fullWindow,   // pipeline as usual
  loneFirst,    // the first unanswered request alone, then the full window once it is answered
  giveUpFirst,  // it was already alone and got nowhere: give that file up, then lone again
  giveUpAll,    // the origin will not answer: give up everything it still owes
};

// An announced close is a server's limit, not a fault, and so is a warm connection that turned out
// closed, reset or silent on its first use after sitting idle: it is replaced with no penalty and
// no time-out counted. After an unannounced end the request that was lost may itself be the cause
// (or an earlier answer that ran past its length), so it goes alone. An origin silent from the
// start, or timing out twice in a row, answers nothing more. An answer cut short is the server's
// fault, not the file's: the file is asked for again alone until its answer has been cut
// `retries` times (`cutsOfFirst` counts them, this one included), each cut counted against that
// file and none against the others. A call the server acted on is given up at once.
NextConnection nextConnection(const ConnectionEnd& end, int timeoutsInARow, int cutsOfFirst,
                              int retries);
