/*
 * Turns the bytes of an answer into a head and a decoded body through a state machine held in
 * ParserState. feed() loops over the input: line phases collect a line in feedLine() and act on it
 * in lineComplete(), while body phases go through feedBody() and deliver() to the sink. When the
 * empty line ends the head, startBody() chooses the framing from the flags that the header lines
 * left behind. Framing errors end in the failed phase through fail(); a body that is only
 * undecodable sets bodyError and parsing goes on, so that the end of the answer is still found.
 */
#include "http/response.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>

#include "base/text.h"
#include "http/content_coding.h"

namespace {

using response_detail::ParserState;

// Bounds a line outside the header block, extensions included, so that a peer that sends no
// newline cannot make the parser store bytes without end.
constexpr std::size_t kMaxChunkSizeLine = 1024;

// Compares whole comma-separated elements, trimmed, so "close" is not found inside a longer word.
// The case must match: callers lower the list first. For "keep-alive, close" the comma at 10 gives
// "keep-alive", then start 11 gives " close", trimmed to "close".
bool hasToken(const std::string& list, const std::string& token) {
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t comma = std::min(list.find(',', start), list.size());
    if (trimmed(list.substr(start, comma - start)) == token) return true;
    start = comma + 1;
  }
  return false;
}

void fail(ParserState& parser, const std::string& error) {
  parser.phase = ResponsePhase::failed;
  parser.error = error;
}

// Eighteen digits at most keep the value below 2^63, so std::stoull cannot throw and the later
// cast to std::int64_t cannot turn negative. Signs, spaces and an empty value are refused.
bool isDecimal(const std::string& text) {
  return !text.empty() && text.size() <= 18 &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The length test comes first because it guards the indexing after it: "HTTP/1.1 200" is the
// shortest valid line, at 12 characters. The space demanded at index 12 rejects a four-digit
// status such as "2000".
bool parseStatusLine(ParserState& parser, const std::string& line) {
  // HTTP/1.x SP 3DIGIT [SP reason]
  if (line.size() < 12 || line.compare(0, 7, "HTTP/1.") != 0 || !std::isdigit(line[7]) ||
      line[8] != ' ' || !std::isdigit(line[9]) || !std::isdigit(line[10]) ||
      !std::isdigit(line[11]) || (line.size() > 12 && line[12] != ' ')) {
    fail(parser, "malformed status line");
    return false;
  }
  ResponseHead& head = parser.head;
  head.statusLine = line;
  head.status = std::stoi(line.substr(9, 3));
  head.reason = line.size() > 13 ? line.substr(13) : "";
  // An HTTP/1.0 server closes after each answer unless it says otherwise.
  head.closeAfter = head.closeAfter || line[7] == '0';
  return true;
}

// Whether a field's name is `lower`, whatever its case.
bool named(std::string_view name, std::string_view lower) {
  return name.size() == lower.size() &&
         std::equal(name.begin(), name.end(), lower.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

// The fields the parser reads; the others (Server, Date, Content-Type: most of a 404's lines)
// are passed over without a copy, a million answers one after the other.
constexpr std::string_view kFieldsRead[] = {"content-length", "transfer-encoding",
                                            "connection",     "location",
                                            "retry-after",    "content-encoding"};

// A name handled in a branch below must also be in kFieldsRead, or the line returns before
// reaching it. In the colon test, the checks for 0 and npos must stay ahead of line[colon - 1],
// which would otherwise read outside the name.
void parseHeaderLine(ParserState& parser, const std::string& line) {
  std::size_t colon = line.find(':');
  // No white space may stand between a field's name and its colon (RFC 9112, 5.1): a server that
  // sends it may mean another framing than the one a lenient reader would pick.
  if (colon == 0 || colon == std::string::npos || line[colon - 1] == ' ' || line[colon - 1] == '\t')
    return fail(parser, "malformed header line");
  const std::string_view name(line.data(), colon);
  if (std::none_of(std::begin(kFieldsRead), std::end(kFieldsRead),
                   [name](std::string_view read) { return named(name, read); }))
    return;
  const std::string value = trimmed(line.substr(colon + 1));
  if (named(name, "content-length")) {
    if (!isDecimal(value)) return fail(parser, "bad Content-Length \"" + value + "\"");
    std::uint64_t length = std::stoull(value);
    // Until the body starts, remaining holds the announced length, so a repeated header can be
    // checked against it. Equal repeats are accepted; two different lengths would leave the end of
    // the body ambiguous.
    if (parser.hasLength && parser.remaining != length)
      return fail(parser, "conflicting Content-Length headers");
    parser.hasLength = true;
    parser.remaining = length;
  } else if (named(name, "transfer-encoding")) {
    // Only the last coding decides the framing: "gzip, chunked" is chunked, "chunked, gzip" is
    // not.
    std::string codings = lowerCase(value);
    std::size_t lastComma = codings.rfind(',');
    parser.chunked =
        trimmed(lastComma == std::string::npos ? codings : codings.substr(lastComma + 1)) ==
        "chunked";
    parser.untilClose = !parser.chunked;  // another final coding: the body runs to the end
  } else if (named(name, "connection")) {
    std::string tokens = lowerCase(value);
    if (hasToken(tokens, "close")) parser.head.closeAfter = true;
    if (hasToken(tokens, "keep-alive")) parser.keepAlive = true;
  } else if (named(name, "location")) {
    parser.head.location = value;
  } else if (named(name, "retry-after")) {
    parser.head.retryAfter = value;
  } else if (named(name, "content-encoding") && !value.empty()) {
    std::string& codings = parser.head.contentEncoding;
    codings += (codings.empty() ? "" : ", ") + lowerCase(value);
  }
}

// The answer is whole: a coded body must have come to its end too.
void complete(ParserState& parser) {
  parser.phase = ResponsePhase::complete;
  if (parser.decoder && parser.bodyError.empty())
    if (Status finished = parser.decoder->finish(); !finished.ok())
      parser.bodyError = finished.error();
}

// Runs once the last header has been taken, since the choice depends on all of them together.
// Chunked wins over a Content-Length, and without either the body runs until the connection
// closes.
void startBody(ParserState& parser) {
  ResponseHead& head = parser.head;
  // The status line of an HTTP/1.0 answer has set closeAfter; keep-alive takes that back here. If
  // the body turns out to have no length, the last branch sets it again, because only the close
  // can end such a body.
  if (head.statusLine.compare(0, 8, "HTTP/1.0") == 0 && parser.keepAlive) head.closeAfter = false;
  if (parser.hasLength && !parser.chunked && !parser.untilClose)
    head.contentLength = static_cast<std::int64_t>(parser.remaining);
  parser.bodyError = unsupportedCoding(head.contentEncoding).error();
  if (needsDecoding(head.contentEncoding))
    parser.decoder = std::make_shared<ContentDecoder>(head.contentEncoding);
  // These statuses have no body whatever their headers announce. The phase is set directly, not by
  // complete(), so a decoder made for a Content-Encoding header is not asked to finish a stream
  // that never began.
  if (head.status == 204 || head.status == 304) {
    parser.phase = ResponsePhase::complete;
  } else if (parser.chunked) {
    parser.phase = ResponsePhase::chunkSize;
  } else if (parser.hasLength && !parser.untilClose) {
    if (parser.remaining == 0)
      complete(parser);
    else
      parser.phase = ResponsePhase::body;
  } else {
    parser.untilClose = true;
    head.closeAfter = true;
    parser.phase = ResponsePhase::body;
  }
}

// Works one header behind the input: a line waits in pendingHeader until the next one proves to be
// no continuation. The empty line therefore first parses the last header, and only then ends the
// head. A failure in that header must return at once, or startBody() would overwrite the failed
// phase.
void headLine(ParserState& parser, std::string line) {
  if (parser.head.statusLine.empty()) return void(parseStatusLine(parser, line));
  const bool folded = !line.empty() && (line[0] == ' ' || line[0] == '\t');
  if (folded) {
    // obs-fold (RFC 9112, 5.2): the line continues the header before it, joined by a space.
    if (parser.pendingHeader.empty()) return fail(parser, "malformed header line");
    parser.pendingHeader += " " + trimmed(line);
    return;
  }
  // A header is taken once the next line shows that no folded line continues it.
  if (!parser.pendingHeader.empty()) {
    std::string header;
    header.swap(parser.pendingHeader);
    parseHeaderLine(parser, header);
    if (parser.phase == ResponsePhase::failed) return;
  }
  if (!line.empty()) {
    parser.pendingHeader = std::move(line);
  } else if (parser.head.status >= 100 && parser.head.status < 200) {
    // An interim answer: the real one follows, within the same bounds.
    ParserState next;
    next.headBytes = parser.headBytes;
    next.interimAnswers = parser.interimAnswers + 1;
    next.bytesSeen = parser.bytesSeen;
    parser = next;
    if (parser.interimAnswers > kMaxInterimAnswers)
      fail(parser, "more than " + std::to_string(kMaxInterimAnswers) + " interim answers");
  } else {
    startBody(parser);
  }
}

void chunkSizeLine(ParserState& parser, const std::string& line) {
  std::size_t digits = 0;
  std::uint64_t size = 0;
  std::size_t significant = 0;  // leading zeros are valid and say nothing of the size
  while (digits < line.size() && std::isxdigit(static_cast<unsigned char>(line[digits]))) {
    if (significant > 0 || line[digits] != '0') ++significant;
    // Fifteen significant hex digits give at most 2^60 - 1, so the multiplication below cannot
    // overflow. The test stands before it for that reason.
    if (significant == 16) return fail(parser, "chunk size too large");
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(line[digits])));
    size = size * 16 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    ++digits;
  }
  std::string rest = trimmed(line.substr(digits));
  // What follows the digits must be empty or an extension, which is ignored: "3;ext=1" gives 3,
  // while "zz" has no digit and fails.
  if (digits == 0 || (!rest.empty() && rest[0] != ';')) return fail(parser, "malformed chunk size");
  parser.remaining = size;
  parser.phase = size == 0 ? ResponsePhase::trailer : ResponsePhase::chunkData;
}

// Drops one '\r', so lines ending in a bare '\n' are read as well. In chunkEnd the line must be
// empty: more data than the chunk's size announced shows up here. Trailer lines are discarded
// until the empty one.
void lineComplete(ParserState& parser, std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  switch (parser.phase) {
    case ResponsePhase::head:
      return headLine(parser, std::move(line));
    case ResponsePhase::chunkSize:
      return chunkSizeLine(parser, line);
    case ResponsePhase::chunkEnd:
      if (!line.empty()) return fail(parser, "malformed chunk end");
      parser.phase = ResponsePhase::chunkSize;
      return;
    case ResponsePhase::trailer:
      if (line.empty()) complete(parser);
      return;
    default:
      return;
  }
}

std::string bytesText(std::size_t bytes) {
  return bytes % 1024 == 0 ? std::to_string(bytes / 1024) + " KiB"
                           : std::to_string(bytes) + " bytes";
}

// Takes bytes of a line-oriented phase; returns how many were used.
std::size_t feedLine(ParserState& parser, const char* data, std::size_t size,
                     std::size_t headerLimit) {
  const char* newline = static_cast<const char*>(std::memchr(data, '\n', size));
  std::size_t used = newline ? static_cast<std::size_t>(newline - data) + 1 : size;
  bool inHeaderBlock =
      parser.phase == ResponsePhase::head || parser.phase == ResponsePhase::trailer;
  // headBytes counts the finished lines of the block, newline included, and each was checked
  // against the limit first. The subtraction therefore cannot wrap as long as the limit is not
  // lowered in the middle of an answer.
  std::size_t limit = inHeaderBlock ? headerLimit - parser.headBytes : kMaxChunkSizeLine;
  // Checked before the append and with partial lines counted, so an overlong line fails without
  // waiting for its newline and is never stored beyond the limit.
  if (parser.line.size() + used > limit) {
    fail(parser, inHeaderBlock ? "header block larger than " + bytesText(headerLimit)
                               : "malformed chunk size");
    return used;
  }
  parser.line.append(data, newline ? used - 1 : used);
  if (!newline) return used;
  if (inHeaderBlock) parser.headBytes += parser.line.size() + 1;
  std::string line;
  // The buffer is emptied before the line is acted on, so the next line starts clean whatever
  // phase follows.
  line.swap(parser.line);
  lineComplete(parser, std::move(line));
  return used;
}

// Hands decoded body bytes on, as long as a success's body stays within the limit (0: none).
void deliver(ParserState& parser, std::uint64_t limit, const BodySink& sink, const char* piece,
             std::size_t size) {
  if (limit > 0 && isSuccess(parser.head)) {
    // The piece that would cross the limit is dropped whole: with a limit of 1000 and 900
    // delivered, a piece of 200 adds nothing. overLimit then holds back later pieces, as a decoder
    // may produce several from one feed. Error answers are not limited.
    if (parser.overLimit || parser.delivered + size > limit) {
      parser.overLimit = true;
      return;
    }
    parser.delivered += size;
  }
  sink(piece, size);
}

std::size_t feedBody(ParserState& parser, const char* data, std::size_t size, const BodySink& sink,
                     std::uint64_t limit) {
  std::size_t used =
      parser.untilClose ? size
                        : static_cast<std::size_t>(std::min<std::uint64_t>(parser.remaining, size));
  // After a bodyError the bytes are still counted off but no longer delivered, so the parser
  // reaches the end of the answer and the next one can follow.
  if (used > 0 && parser.bodyError.empty()) {
    if (!parser.decoder) {
      deliver(parser, limit, sink, data, used);
    } else if (Status decoded = parser.decoder->feed(data, used,
                                                     [&](const char* piece, std::size_t n) {
                                                       deliver(parser, limit, sink, piece, n);
                                                     });
               !decoded.ok()) {
      parser.bodyError = decoded.error();
    }
  }
  // Tested before remaining is counted down: otherwise the last bytes of a body could pass the
  // limit and still mark the answer complete.
  if (parser.overLimit) {
    fail(parser, "body larger than " + std::to_string(limit) + " bytes");
    return used;
  }
  if (!parser.untilClose) {
    parser.remaining -= used;
    if (parser.remaining == 0 && parser.phase == ResponsePhase::chunkData)
      parser.phase = ResponsePhase::chunkEnd;
    else if (parser.remaining == 0)
      complete(parser);
  }
  return used;
}

// A success that announces a plain body beyond the limit fails as soon as its head is read: none
// of it need arrive to be refused.
void refuseAnnouncedBody(ParserState& parser, std::uint64_t limit) {
  // A coded body is left to deliver(), because its Content-Length counts encoded bytes while the
  // limit counts decoded ones.
  if (parser.phase != ResponsePhase::body || !parser.hasLength || parser.untilClose ||
      parser.decoder || limit == 0 || !isSuccess(parser.head) || parser.remaining <= limit)
    return;
  parser.overLimit = true;
  fail(parser, "body larger than " + std::to_string(limit) + " bytes");
}

}  // namespace

std::size_t ResponseParser::feed(const char* data, std::size_t size, const BodySink& sink) {
  ParserState& parser = state_;
  std::size_t offset = 0;
  // A step may use only part of the input, for instance one line or the rest of a chunk, and the
  // phase it leaves decides who takes the next bytes. Reaching complete stops the loop, leaving
  // the bytes of a following answer untouched.
  while (offset < size && parser.phase != ResponsePhase::complete &&
         parser.phase != ResponsePhase::failed) {
    // Noted before the step, which may move the phase on to body; the announced length is checked
    // before a body byte is taken.
    const bool inHead = parser.phase == ResponsePhase::head;
    bool inBody = parser.phase == ResponsePhase::body || parser.phase == ResponsePhase::chunkData;
    offset += inBody ? feedBody(parser, data + offset, size - offset, sink, bodyLimit_)
                     : feedLine(parser, data + offset, size - offset, headerLimit_);
    if (inHead) refuseAnnouncedBody(parser, bodyLimit_);
  }
  parser.bytesSeen += offset;
  return offset;
}

void ResponseParser::end() {
  ParserState& parser = state_;
  if (parser.phase == ResponsePhase::complete || parser.phase == ResponsePhase::failed) return;
  // Only a body without a length may end with the connection. In any other unfinished phase, the
  // close means that something announced or begun is absent.
  if (parser.phase == ResponsePhase::body && parser.untilClose) {
    complete(parser);
  } else {
    fail(parser, parser.bytesSeen == 0 ? "connection closed before an answer"
                                       : "connection closed before the answer was complete");
  }
}

bool isSuccess(const ResponseHead& head) { return head.status >= 200 && head.status < 300; }

// Assumes that the caller has already found a complete success; apart from 206, the status is not
// looked at.
Status unusableSuccess(const ResponseParser& parser) {
  if (parser.head().status == 206) return Status::failure("HTTP 206 for a request without a range");
  if (!parser.bodyError().empty()) return Status::failure(parser.bodyError());
  return Status::success();
}

// A 3xx without a Location gives nowhere to go and does not count as a redirect.
bool isRedirect(const ResponseHead& head) {
  return head.status >= 300 && head.status < 400 && !head.location.empty();
}

std::string describeStatus(const ResponseHead& head) {
  return "HTTP " + std::to_string(head.status) + (head.reason.empty() ? "" : " " + head.reason);
}
