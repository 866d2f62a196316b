/*
 * Runs printable over a table of raw texts and their expected display: plain text, control
 * characters, valid UTF-8 and malformed bytes.
 */
#include "base/printable.h"

#include <gtest/gtest.h>

TEST(Printable, ControlCharactersAreEscapedAndTheRestKept) {
  struct Case {
    // Literals are split after \x9b because a hex escape would swallow the "2" that follows. The
    // text with a NUL gives its length, 3 + 1 + 4 = 8, or it would end at "nul".
    std::string text, shown;
  } cases[] = {
      {"HTTP 404 Not Found", "HTTP 404 Not Found"},
      {"\x1b[2J\x1b[Hgone", "\\x1b[2J\\x1b[Hgone"},
      {"a\rb\nc\td", "a\\x0db\\x0ac\\x09d"},
      {std::string("nul\0here", 8), "nul\\x00here"},
      {"del\x7f", "del\\x7f"},
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
      {"csi\xc2\x9b"
       "2J",
       "csi\\u009b2J"},
      {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},
      // Bytes that are no part of UTF-8: a terminal may take a raw 0x9B for CSI.
      {"raw\x9b"
       "2J",
       "raw\\x9b2J"},
      {"caf\xe9", "caf\\xe9"},
      {"cut \xe2\x82", "cut \\xe2\\x82"},
      {"overlong \xc0\xaf \xe0\x80\xaf", "overlong \\xc0\\xaf \\xe0\\x80\\xaf"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
      {"beyond \xf4\x90\x80\x80 \xf0\x9f\x98\x80", "beyond \\xf4\\x90\\x80\\x80 \xf0\x9f\x98\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(printable(c.text), c.shown) << c.shown;
}
