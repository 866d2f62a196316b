// What the client tells of every exchange as it crossed the wire, for a record of the run kept
// outside this library (a WARC file): the bytes are copied only while a tap is set.
#pragma once

#include <chrono>
#include <functional>
#include <string>

// Why the answer's bytes stop short of a whole answer.
enum class AnswerCut {
  none,
  length,       // its body passed the request's limit
  time,         // the connection fell silent for the time-out
  disconnect,   // the connection ended or failed first
  unspecified,  // the bytes stopped being a well-framed answer
};

struct TappedExchange {
  // The request as the origin sees it (request line, headers, a call's body): through an http
  // proxy, in origin form and without the proxy's own headers.
  std::string request;
  // The answer's bytes as received (interim answers, status line, headers, the body as framed and
  // coded), cut where the parser ended the answer, or as far as it came.
  std::string response;
  std::string targetUri;                       // the request's absolute URL
  std::string peerAddress;                     // the connection's peer, "" when not known
  std::chrono::system_clock::time_point time;  // when the request was sent
  AnswerCut cut = AnswerCut::none;
};

// Told of each exchange that brought any byte of an answer, an http proxy's own answers (407)
// excepted, from the thread that made it: several call it at once.
using ExchangeTap = std::function<void(TappedExchange&&)>;
