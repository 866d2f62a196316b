#include "warc/http_payload.h"

#include <cctype>

#include "base/text.h"
#include "warc/digest.h"

namespace {

// A line without the CR of its CRLF.
std::string withoutCr(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Chunked when it is the last transfer coding of the last Transfer-Encoding field.
bool chunked(const std::string& head) {
  bool isChunked = false;
  for (std::size_t at = head.find('\n'); at != std::string::npos && at + 1 < head.size();) {
    const std::size_t end = head.find('\n', at + 1);
    const std::string line =
        withoutCr(head.substr(at + 1, end == std::string::npos ? end : end - at - 1));
    at = end;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos ||
        lowerCase(trimmed(line.substr(0, colon))) != "transfer-encoding")
      continue;
    const std::string codings = lowerCase(line.substr(colon + 1));
    const std::size_t comma = codings.rfind(',');
    isChunked =
        trimmed(comma == std::string::npos ? codings : codings.substr(comma + 1)) == "chunked";
  }
  return isChunked;
}

// A chunk size line's hexadecimal size, before any extension; false when it is none.
bool chunkSize(const std::string& line, unsigned long long& size) {
  const std::string digits = trimmed(line.substr(0, line.find(';')));
  if (digits.empty() || digits.size() > 15) return false;
  size = 0;
  for (char c : digits) {
    const unsigned char digit =
        static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
    if (!std::isxdigit(digit)) return false;
    size = size * 16 +
           static_cast<unsigned long long>(std::isdigit(digit) ? digit - '0' : digit - 'a' + 10);
  }
  return true;
}

// Feeds the chunks' data to the digest up to the last chunk, or as far as the body goes; false
// when the framing breaks.
bool digestChunks(const std::string& message, std::size_t at, Sha1& digest) {
  for (;;) {
    const std::size_t lineEnd = message.find('\n', at);
    if (lineEnd == std::string::npos) return true;  // cut short in a size line
    unsigned long long size = 0;
    if (!chunkSize(withoutCr(message.substr(at, lineEnd - at)), size)) return false;
    if (size == 0) return true;  // the trailer fields that may follow are no payload
    at = lineEnd + 1;
    const std::size_t left = message.size() - at;
    if (size >= left) {  // cut short in the data, or just after it
      digest.update(message.data() + at, size > left ? left : static_cast<std::size_t>(size));
      return true;
    }
    digest.update(message.data() + at, static_cast<std::size_t>(size));
    at += static_cast<std::size_t>(size);
    if (message.compare(at, 2, "\r\n") == 0)
      at += 2;
    else if (message[at] == '\n')
      at += 1;
    else if (!(message.size() - at == 1 && message[at] == '\r'))
      return false;
  }
}

}  // namespace

std::size_t httpBodyStart(const std::string& message) {
  const std::size_t crlf = message.find("\r\n\r\n");
  const std::size_t lf = message.find("\n\n");
  if (lf != std::string::npos && (crlf == std::string::npos || lf < crlf)) return lf + 2;
  return crlf == std::string::npos ? crlf : crlf + 4;
}

std::string httpPayloadDigest(const std::string& message) {
  const std::size_t body = httpBodyStart(message);
  if (body == std::string::npos) return "";
  Sha1 digest;
  if (!chunked(message.substr(0, body)))
    digest.update(message.data() + body, message.size() - body);
  else if (!digestChunks(message, body, digest))
    return "";
  return digest.label();
}
