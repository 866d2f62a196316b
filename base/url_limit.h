// How long a URL from the network may be. Real ones are a few hundred bytes; a longer one would
// only make every list built from it (a URL per file) grow with its length.
#pragma once

#include <cstddef>

constexpr std::size_t kMaxUrlBytes = 8 * 1024;
