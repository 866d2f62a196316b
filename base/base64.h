// RFC 4648 base64, as a proxy's Basic credentials and the viewer page's data carry bytes in text.
#pragma once

#include <cstddef>
#include <string>

// The base64 of the bytes, appended to `out`. Bytes go three at a time: a caller that encodes in
// pieces gives every piece but the last a multiple of three bytes.
void appendBase64(const char* data, std::size_t size, std::string& out);

std::string base64(const std::string& bytes);
