/*
 * Pins down which words set the optional flags, the usage text byte for byte, and which URLs yield
 * a collection identifier. The flag and identifier tests each run a table of cases through one
 * function.
 */
#include "app/arguments.h"

#include <gtest/gtest.h>

#include "app/download.h"
#include "testing/test_support.h"

TEST(Arguments, ThumbIsAnyArgumentExactlyTheFirstIncluded) {
  // Words match whole and in exact case, so "THUMB", "thumbs" and "PLY" set nothing, and their
  // order after the URL does not matter.
  struct Case {
    std::vector<const char*> argv;
    bool hasUrl, thumbs, ply;
  } cases[] = {
      {{"p"}, false, false, false},
      {{"p", "u"}, true, false, false},
      {{"p", "u", "THUMB"}, true, false, false},
      {{"p", "u", "thumbs", "PLY"}, true, false, false},
      {{"p", "u", "x", "thumb", "y"}, true, true, false},
      {{"p", "thumb"}, true, true, false},
      {{"p", "u", "ply", "thumb"}, true, true, true},
      {{"p", "u", "ply"}, true, false, true},
  };
  for (const Case& c : cases) {
    Arguments a = parseArguments(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(a.hasUrl, c.hasUrl);
    EXPECT_EQ(a.withThumbnails, c.thumbs);
    EXPECT_EQ(a.withPly, c.ply);
    // The row {"p"} has no argv[1], so reading it there would run past the vector.
    if (c.hasUrl) {
      EXPECT_EQ(a.url, c.argv[1]);
    }
  }
}

TEST(Arguments, UsageNamesTheProgramTheHostAndTheOptionalWords) {
  EXPECT_EQ(
      usageText("./vd", "h.example"),
      "Usage: ./vd <url> [optional]\n"
      "<url>: link to Vantora (http://h.example/view.aspx?cid=GUID)\n"
      "[optional] : thumb (will download thumbs)\n"
      "[optional] : ply (will write point clouds and cameras as PLY files)\n"
      "\n"
      "Example: ./vd http://h.example/view.aspx?cid=1471c7c7-da12-4859-9289-a2e6d2129319 thumb\n"
      "will download json, thumbs and bin files and put everything in a GUID folder\n");
}

TEST(CollectionId, IsTheTextAfterTheOnlyEqualsRunAndAUsableFolderName) {
  // A run such as "==" separates once, and "&" or a trailing space stays in the identifier. "..."
  // passes because only "." and ".." are refused by name. The NUL row passes its length, 5, since
  // without it the string would end at "x=a" and give "a".
  struct Case {
    std::string url, id;
  } cases[] = {
      {"http://vantora.net/view.aspx?cid=1471c7c7-da12-4859-9289-a2e6d2129319",
       "1471c7c7-da12-4859-9289-a2e6d2129319"},
      {"http://h/view.aspx?cid==X", "X"},
      {"x=y", "y"},
      {"http://h/v?cid=X#top", "X"},
      {"http://h/v?cid=X ", "X "},
      {"http://h/v?cid=A&B", "A&B"},
      {"x=a\tb", ""},
      {std::string("x=a\0b", 5), ""},
      {"x=...", "..."},
  };
  for (const Case& c : cases) EXPECT_EQ(collectionIdFromUrl(c.url), c.id) << c.url;
  for (const std::string& url : invalidViewerUrls()) EXPECT_EQ(collectionIdFromUrl(url), "") << url;
}
