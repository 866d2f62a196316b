// Reading one HTTP/1.1 answer from bytes, wherever they come from: the parser is fed whatever
// arrived and says when the answer is complete. Bodies framed by Content-Length, by the chunked
// coding (decoded) or by the end of the connection; 1xx interim answers are passed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Larger header blocks (status line, headers, chunk trailers) are refused; the interim answers
// before a final one count toward its header block, and only so many of them are taken.
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr int kMaxInterimAnswers = 16;

struct ResponseHead {
  int status = 0;
  std::string statusLine;  // without its line end, e.g. "HTTP/1.1 404 Not Found"
  std::string reason;      // "Not Found"
  std::string location;
  std::string retryAfter;   // the Retry-After value, as sent
  bool closeAfter = false;  // no later answer comes on this connection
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
};

}  // namespace response_detail

// Receives body bytes, decoded, as they are parsed; the head is complete by then.
using BodySink = std::function<void(const char* data, std::size_t size)>;

// One answer at a time: fed whatever bytes arrived, it says when the answer is complete or has
// failed; reset() prepares it for the next answer on the same connection.
class ResponseParser {
 public:
  // Parses bytes of the answer and returns how many belong to it: parsing stops when the answer
  // is complete (the rest belongs to the next answer) or has failed.
  std::size_t feed(const char* data, std::size_t size, const BodySink& sink);
  // The connection ended: completes an answer delimited by the end of the connection, else fails
  // the answer as cut short.
  void end();
  void reset() { state_ = response_detail::ParserState(); }

  ResponsePhase phase() const { return state_.phase; }
  bool isComplete() const { return state_.phase == ResponsePhase::complete; }
  bool hasFailed() const { return state_.phase == ResponsePhase::failed; }
  const ResponseHead& head() const { return state_.head; }
  const std::string& error() const { return state_.error; }  // why it failed
  std::uint64_t bytesSeen() const { return state_.bytesSeen; }

 private:
  response_detail::ParserState state_;
};

bool isSuccess(const ResponseHead& head);
// "HTTP 404 Not Found": the status for messages.
std::string describeStatus(const ResponseHead& head);
bool isRedirect(const ResponseHead& head);
