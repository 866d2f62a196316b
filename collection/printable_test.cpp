/*
 * Runs a table of inputs through printable and compares each result with the expected text.
 */
#include "collection/printable.h"

#include <gtest/gtest.h>

TEST(Printable, ControlCharactersAreEscapedAndTheRestKept) {
  // The NUL case passes its length, 8, because a string built from the bare literal would end at
  // "nul".
  struct Case {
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
  };
  for (const Case& c : cases) EXPECT_EQ(printable(c.text), c.shown) << c.shown;
}
