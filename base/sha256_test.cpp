/*
 * Compares digests with known values, then uses the in-memory digest as the reference for the one
 * read from a file.
 */
#include "base/sha256.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>

#include "testing/test_support.h"

// The digests FIPS 180-2 gives for its examples, as sha256sum prints them.
TEST(Sha256, MatchesTheStandardsExamplesWholeAndInPieces) {
  const struct {
    std::string bytes, hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sha256Hex(c.bytes), c.hex) << c.bytes;
    Sha256 pieces;
    // One byte per update shows that the split into pieces does not affect the digest.
    for (char byte : c.bytes) pieces.update(&byte, 1);
    EXPECT_EQ(pieces.hex(), c.hex) << c.bytes;
  }
}

TEST(Sha256, OfAFileLargerThanOnePieceFromItsStart) {
  ScratchFolder scratch;
  // Three full pieces of 1 MiB and a rest of 17 bytes. The marks set next, 4099 apart, make the
  // pieces differ, so one read twice or out of order would show.
  std::string bytes(3 * 1024 * 1024 + 17, 'x');
  for (std::size_t i = 0; i < bytes.size(); i += 4099) bytes[i] = static_cast<char>(i);
  writeFile("big", bytes);
  const int descriptor = ::open("big", O_RDONLY);
  ASSERT_GE(descriptor, 0);
  // Moves the position off the start, which the digest must ignore.
  ASSERT_EQ(::lseek(descriptor, 100, SEEK_SET), 100);
  std::string buffer;
  EXPECT_EQ(sha256OfDescriptor(descriptor, buffer), sha256Hex(bytes));
  ::close(descriptor);
  // The descriptor is closed by now, so the read fails and the result is empty.
  EXPECT_EQ(sha256OfDescriptor(descriptor, buffer), "");
}
