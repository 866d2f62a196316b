/*
 * Inflates a coded body piece by piece with zlib. feed runs decode, which settles the wrapping and
 * starts the stream at the first usable bytes, then inflateSome, which hands the output to the
 * sink; finish runs end, which checks that the coded data reached its own end. Once error_ is set,
 * later calls fail with the same text.
 */
#include "http/content_coding.h"

#include <zlib.h>

namespace {

constexpr std::size_t kOutputPiece = 64 * 1024;

bool isGzip(const std::string& coding) { return coding == "gzip" || coding == "x-gzip"; }

// RFC 1950: the first two bytes of zlib-wrapped data, which "deflate" should be and often is not.
bool isZlibHeader(unsigned char first, unsigned char second) {
  // 0x78 0x9C passes: the low four bits are 8, the high four 7, and 120 * 256 + 156 = 30876 = 31 *
  // 996.
  return (first & 0x0F) == 8 && (first >> 4) <= 7 && (first * 256 + second) % 31 == 0;
}

}  // namespace

struct ContentDecoder::Stream {
  z_stream z{};
  // Also runs after a failed inflateInit2: z is still without a state then, and inflateEnd merely
  // returns an error.
  ~Stream() { inflateEnd(&z); }
};

Status unsupportedCoding(const std::string& coding) {
  if (coding.empty() || coding == "identity" || needsDecoding(coding)) return Status::success();
  return Status::failure("unsupported Content-Encoding \"" + coding + "\"");
}

bool needsDecoding(const std::string& coding) { return isGzip(coding) || coding == "deflate"; }

ContentDecoder::ContentDecoder(const std::string& coding) : coding_(coding) {}

// Defined here because unique_ptr can only delete Stream where its definition is known.
ContentDecoder::~ContentDecoder() = default;

bool ContentDecoder::start(bool raw) {
  stream_ = std::make_unique<Stream>();
  // 16 + 15: a gzip member; 15: zlib-wrapped deflate; -15: bare deflate.
  const int windowBits = isGzip(coding_) ? 16 + MAX_WBITS : raw ? -MAX_WBITS : MAX_WBITS;
  if (inflateInit2(&stream_->z, windowBits) != Z_OK) {
    error_ = "cannot decode the " + coding_ + " body: out of memory";
    return false;
  }
  started_ = true;
  return true;
}

Status ContentDecoder::feed(const char* data, std::size_t size, const BodySink& sink) {
  return outcome(decode(data, size, sink));
}

Status ContentDecoder::finish() { return outcome(end()); }

bool ContentDecoder::decode(const char* data, std::size_t size, const BodySink& sink) {
  if (!error_.empty()) return false;
  if (size == 0) return true;
  anyInput_ = true;
  // Two bytes tell the wrapping, so a lone first byte waits in head_ and goes to zlib together
  // with what follows it.
  if (!started_ && !isGzip(coding_)) {
    head_.append(data, size);
    if (head_.size() < 2) return true;
    const std::string head = std::move(head_);
    if (!start(!isZlibHeader(static_cast<unsigned char>(head[0]),
                             static_cast<unsigned char>(head[1]))))
      return false;
    return inflateSome(head.data(), head.size(), sink);
  }
  if (!started_ && !start(false)) return false;
  return inflateSome(data, size, sink);
}

bool ContentDecoder::inflateSome(const char* data, std::size_t size, const BodySink& sink) {
  z_stream& z = stream_->z;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  z.avail_in = static_cast<uInt>(size);
  char output[kOutputPiece];
  do {
    // Stops before the reset below: resetting with no input left would clear ended_, and end would
    // report a whole body as cut short.
    if (ended_ && z.avail_in == 0) break;
    if (ended_) {
      // Another gzip member may follow the first; after deflate data nothing may.
      if (!isGzip(coding_) || inflateReset(&z) != Z_OK) {
        error_ = "bytes after the end of the " + coding_ + " data";
        return false;
      }
      ended_ = false;
    }
    z.next_out = reinterpret_cast<Bytef*>(output);
    z.avail_out = sizeof output;
    const int result = inflate(&z, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
      error_ = "not valid " + coding_ + " data" + (z.msg ? std::string(" (") + z.msg + ")" : "");
      return false;
    }
    const std::size_t produced = sizeof output - z.avail_out;
    if (produced > 0) sink(output, produced);
    if (result == Z_STREAM_END) ended_ = true;
    // When the output filled the piece exactly and no input is left, the extra round gets
    // Z_BUF_ERROR with nothing produced; that ends the loop and is no failure.
    if (result == Z_BUF_ERROR && produced == 0) break;
    // A full piece may leave more output inside zlib though all input is taken.
  } while (z.avail_in > 0 || z.avail_out == 0);
  return true;
}

bool ContentDecoder::end() {
  if (!error_.empty()) return false;
  if (!anyInput_) return true;
  // A deflate body of one byte never started the stream, so it counts as cut short too.
  if (!started_ || !ended_) {
    error_ = "the " + coding_ + " data ended early";
    return false;
  }
  return true;
}
