// Reading one HTTP/1.1 answer from bytes, wherever they come from: the parser is fed whatever
// arrived and says when the answer is complete. Bodies framed by Content-Length, by the chunked
// coding (decoded) or by the end of the connection; 1xx interim answers are passed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/status.h"
#include "http/body_sink.h"

class ContentDecoder;

// Only so many interim answers are taken before a final one.
constexpr int kMaxInterimAnswers = 16;

struct ResponseHead {
  int status = 0;
  std::string statusLine;  // without its line end, e.g. "HTTP/1.1 404 Not Found"
  std::string reason;      // "Not Found"
  std::string location;
  std::string retryAfter;       // the Retry-After value, as sent
  std::string contentEncoding;  // lower case, several headers joined with ", "; "" when none
  bool closeAfter = false;      // no later answer comes on this connection
  // The body's length as announced (Content-Length, not chunked), -1 when it was not: the bytes
  // that cross the wire, before any content decoding.
  std::int64_t contentLength = -1;
};

enum class ResponsePhase { head, body, chunkSize, chunkData, chunkEnd, trailer, complete, failed };

namespace response_detail {

// The parser's working state; only the parser touches it.
struct ParserState {
  ResponsePhase phase = ResponsePhase::head;
  ResponseHead head;
  std::string error;
  std::uint64_t bytesSeen = 0;
  std::string line;
  std::size_t headBytes = 0;
  int interimAnswers = 0;
  bool hasLength = false;
  bool chunked = false;
  bool keepAlive = false;
  bool untilClose = false;
  std::uint64_t remaining = 0;
  std::string pendingHeader;  // the last header line, which a folded line may still continue
  std::shared_ptr<ContentDecoder> decoder;  // set for a body sent in a coding decoded here
  std::string bodyError;                    // why the body, though well framed, is unusable
  std::uint64_t delivered = 0;              // body bytes handed to the sink, decoded
  bool overLimit = false;
};

}  // namespace response_detail

// One answer at a time: fed whatever bytes arrived, it says when the answer is complete or has
// failed; reset() prepares it for the next answer on the same connection. The sink receives the
// body as it is parsed, with the chunked coding and a gzip or deflate content coding undone; the
// head is complete by then.
class ResponseParser {
 public:
  // Parses bytes of the answer and returns how many belong to it: parsing stops when the answer
  // is complete (the rest belongs to the next answer) or has failed.
  std::size_t feed(const char* data, std::size_t size, const BodySink& sink);
  // The connection ended: completes an answer delimited by the end of the connection, else fails
  // the answer as cut short.
  void end();
  // The body limit stays for the answers after a reset().
  void reset() { state_ = response_detail::ParserState(); }
  // A success whose body, decoded, would pass `bytes` (0: no limit) fails once it does, with
  // bodyOverLimit() set: what arrived of it stays unread, and the connection with it. One whose
  // Content-Length already passes it, in no content coding, fails as soon as its head is read.
  void setBodyLimit(std::uint64_t bytes) { bodyLimit_ = bytes; }
  // Larger header blocks (status line, headers, chunk trailers; the interim answers before a
  // final one count toward its header block) are refused. Stays for the answers after a reset().
  void setHeaderLimit(std::size_t bytes) { headerLimit_ = bytes; }
  bool bodyOverLimit() const { return state_.overLimit; }

  ResponsePhase phase() const { return state_.phase; }
  bool isComplete() const { return state_.phase == ResponsePhase::complete; }
  bool hasFailed() const { return state_.phase == ResponsePhase::failed; }
  const ResponseHead& head() const { return state_.head; }
  const std::string& error() const { return state_.error; }  // why it failed
  // Why the body of an answer whose framing held is unusable: a content coding not decoded here
  // (its bytes never reach the sink) or bytes that are not of the coding; "" when none.
  const std::string& bodyError() const { return state_.bodyError; }
  std::uint64_t bytesSeen() const { return state_.bytesSeen; }

 private:
  response_detail::ParserState state_;
  std::uint64_t bodyLimit_ = 0;
  std::size_t headerLimit_ = 64 * 1024;
};

bool isSuccess(const ResponseHead& head);
// Ok when a complete success answer to a request without a range can be stored as the file, else
// why not: a 206 Partial Content, or its bodyError().
Status unusableSuccess(const ResponseParser& parser);
// "HTTP 404 Not Found": the status for messages.
std::string describeStatus(const ResponseHead& head);
bool isRedirect(const ResponseHead& head);
