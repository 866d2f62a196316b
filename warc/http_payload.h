// The payload of an HTTP message as it went over the wire, for its record's WARC-Payload-Digest:
// the entity-body, which is what follows the header block with any chunked transfer coding taken
// off (the framing depends on how the server cut its answer, the payload must not), and with any
// content coding left on (a gzip-coded answer is digested as the gzip bytes it holds).
#pragma once

#include <cstddef>
#include <string>

// Where the body begins: after the empty line that ends the header block (CRLF CRLF, or bare LF
// LF from a sloppy server); std::string::npos when the block never ends.
std::size_t httpBodyStart(const std::string& message);

// "sha1:…" of the payload of `message` (request or response bytes, status line and headers
// first). A message cut short in its body has its payload cut at the same place. "" when it has
// no well-defined payload: its header block does not end, or its chunked framing is not chunked
// framing.
std::string httpPayloadDigest(const std::string& message);
