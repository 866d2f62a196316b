/*
 * Checks how a list stops at a NUL byte and when a run counts as having named nothing. Both tests
 * write small list files and drain them through readAll(), which turns an exception into a last
 * "stopped: " entry so that one vector shows what was read and why it ended.
 */
#include "app/collection_list.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace {

// Every collection the list gives, or the text of what stopped it, after them.
std::vector<std::string> readAll(CollectionList& list) {
  std::vector<std::string> read;
  try {
    for (NamedCollection named; list.next(named);) read.push_back(named.text);
  } catch (const std::exception& error) {
    read.push_back(std::string("stopped: ") + error.what());
  }
  return read;
}

}  // namespace

TEST(CollectionList, ANulByteStopsTheListAtOnceNamingItsOffset) {
  using namespace std::string_literals;
  // The s suffix keeps the embedded NULs, at which a plain literal would be cut. In the second row
  // "a\r\n" takes 3 bytes and "  # c\n" takes 6, so the NUL is at offset 9. In the third, "b" is
  // lost because its line never finished. The last shows that bytes dropped past the line limit
  // still count in the offset.
  struct Case {
    std::string bytes;
    std::vector<std::string> read;
  } cases[] = {
      {"\0"s, {"stopped: l.txt: not a text file (a NUL byte at offset 0)"}},
      {"a\r\n  # c\n\0b\n"s, {"a", "stopped: l.txt: not a text file (a NUL byte at offset 9)"}},
      {"a\nb\0"s, {"a", "stopped: l.txt: not a text file (a NUL byte at offset 3)"}},
      {std::string(kMaxListLineBytes + 5, 'x') + "\0"s,
       {"stopped: l.txt: not a text file (a NUL byte at offset " +
        std::to_string(kMaxListLineBytes + 5) + ")"}},
  };
  for (const Case& c : cases) {
    ScratchFolder scratch;
    writeFile("l.txt", c.bytes);
    CollectionList list({}, {"l.txt"});
    EXPECT_EQ(readAll(list), c.read) << c.bytes;
  }
  // A file that never ends, and has no line end to stop at.
  CollectionList zero({}, {"/dev/zero"});
  EXPECT_EQ(readAll(zero), std::vector<std::string>{
                               "stopped: /dev/zero: not a text file (a NUL byte at offset 0)"});
  // The same exception is caught inside countListed() and becomes -1.
  EXPECT_EQ(countListed({"/dev/zero"}, [](const NamedCollection&) { return true; }), -1);
}

TEST(CollectionList, ListsOfBlanksAndCommentsNameNoCollection) {
  struct Case {
    // An entry counts as named even when it is invalid, as "not a url" shows, and a command-line
    // name is enough when the list is empty.
    std::vector<std::string> named, lists, texts;
    bool none;
    std::string line;
  } cases[] = {
      {{}, {"empty"}, {""}, true, "no collection named in empty"},
      {{}, {"a", "b"}, {"\n  \r\n", "# only a comment\n"}, true, "no collection named in a and b"},
      {{}, {"a", "b", "c"}, {"", "", ""}, true, "no collection named in a, b and c"},
      {{}, {"a", "b"}, {"", "not a url\n"}, false, ""},
      {{"x=y"}, {"a"}, {""}, false, ""},
  };
  for (const Case& c : cases) {
    ScratchFolder scratch;
    for (std::size_t i = 0; i < c.lists.size(); ++i) writeFile(c.lists[i], c.texts[i]);
    CollectionList list(c.named, c.lists);
    // Drained first, because namedNone() is true for any list before its first entry has been
    // read.
    readAll(list);
    EXPECT_EQ(list.namedNone(), c.none) << c.line;
    EXPECT_EQ(c.none ? list.namedNoneLine() : "", c.line);
  }
}
