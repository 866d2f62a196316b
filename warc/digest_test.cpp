#include "warc/digest.h"

#include <gtest/gtest.h>

// RFC 4648's own examples, padding included.
TEST(Base32, MatchesTheRfcExamples) {
  const struct {
    std::string bytes, text;
  } cases[] = {
      {"", ""},
      {"f", "MY======"},
      {"fo", "MZXQ===="},
      {"foo", "MZXW6==="},
      {"foob", "MZXW6YQ="},
      {"fooba", "MZXW6YTB"},
      {"foobar", "MZXW6YTBOI======"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(base32(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()),
              c.text)
        << c.bytes;
}

// The labels web archives index by: sha1 of "" is the one every empty payload carries.
TEST(Sha1Label, IsBase32OfTheDigestWholeAndInPieces) {
  const struct {
    std::string bytes, label;
  } cases[] = {
      {"", "sha1:3I42H3S6NNFQ2MSVX7XZKYAYSCX5QBYJ"},
      {"abc", "sha1:VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5"},
      {"hello chunked world", "sha1:QXG4TXEVOS4A3HT3MQZWAMV726L5VTTV"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sha1Label(c.bytes), c.label) << c.bytes;
    Sha1 pieces;
    for (char byte : c.bytes) pieces.update(&byte, 1);
    EXPECT_EQ(pieces.label(), c.label) << c.bytes;
  }
}
