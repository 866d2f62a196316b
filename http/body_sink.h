// Where an answer's body goes, piece by piece, as it is read.
#pragma once

#include <cstddef>
#include <functional>

using BodySink = std::function<void(const char* data, std::size_t size)>;
