// Bodies sent with a content coding: gzip (x-gzip) and deflate are decoded as they arrive, so that
// what is checked and stored is the file itself; any other coding is named and refused.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "base/status.h"
#include "http/body_sink.h"

// For a Content-Encoding value (lower case): ok when the body needs no decoding ("" or identity)
// or is decoded here, else why it cannot be used.
Status unsupportedCoding(const std::string& coding);
bool needsDecoding(const std::string& coding);

class ContentDecoder {
 public:
  // REQUIRES: needsDecoding(coding).
  explicit ContentDecoder(const std::string& coding);
  ~ContentDecoder();
  ContentDecoder(const ContentDecoder&) = delete;
  ContentDecoder& operator=(const ContentDecoder&) = delete;

  // Decodes the bytes, handing what comes out to `sink` piece by piece (never the whole body at
  // once); fails on bytes that are not of the coding, and from then on.
  Status feed(const char* data, std::size_t size, const BodySink& sink);
  // The body has ended: fails when the coded data had not (an empty body is taken as empty).
  Status finish();

 private:
  struct Stream;
  bool decode(const char* data, std::size_t size, const BodySink& sink);
  bool end();
  Status outcome(bool decoded) const {
    return decoded ? Status::success() : Status::failure(error_);
  }
  bool start(bool raw);
  bool inflateSome(const char* data, std::size_t size, const BodySink& sink);

  std::unique_ptr<Stream> stream_;
  std::string coding_;
  std::string head_;  // the first bytes of a deflate body, until its wrapping can be told
  bool started_ = false;
  bool ended_ = false;  // the coded data came to its end
  bool anyInput_ = false;
  std::string error_;
};
