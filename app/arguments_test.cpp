#include "app/arguments.h"

#include <gtest/gtest.h>

#include "app/download.h"

TEST(Arguments, ThumbIsAnyArgumentExactlyTheFirstIncluded) {
  struct Case {
    std::vector<const char*> argv;
    bool hasUrl, thumbs;
  } cases[] = {
      {{"p"}, false, false},
      {{"p", "u"}, true, false},
      {{"p", "u", "THUMB"}, true, false},
      {{"p", "u", "thumbs"}, true, false},
      {{"p", "u", "x", "thumb", "y"}, true, true},
      {{"p", "thumb"}, true, true},
  };
  for (const Case& c : cases) {
    Arguments a = parseArguments(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(a.hasUrl, c.hasUrl);
    EXPECT_EQ(a.withThumbnails, c.thumbs);
    if (c.hasUrl) {
      EXPECT_EQ(a.url, c.argv[1]);
    }
  }
}

TEST(Arguments, UsageHasSixLinesWithTheProgramAndHost) {
  EXPECT_EQ(
      usageText("./vd", "h.example"),
      "Usage: ./vd <url> [optional]\n"
      "<url>: link to Vantora (http://h.example/view.aspx?cid=GUID)\n"
      "[optional] : thumb (will download thumbs)\n"
      "\n"
      "Example: ./vd http://h.example/view.aspx?cid=1471c7c7-da12-4859-9289-a2e6d2129319 thumb\n"
      "will download json, thumbs and bin files and put everything in a GUID folder\n");
}

TEST(CollectionId, IsTheTextAfterTheOnlyEqualsRunAndAUsableFolderName) {
  struct Case {
    std::string url, id;
  } cases[] = {
      {"http://vantora.net/view.aspx?cid=1471c7c7-da12-4859-9289-a2e6d2129319",
       "1471c7c7-da12-4859-9289-a2e6d2129319"},
      {"http://h/view.aspx?cid=", ""},
      {"http://h/view.aspx?cid==X", "X"},
      {"=X", ""},
      {"a=b=c", ""},
      {"http://h/view.aspx?cid=X&y=1", ""},
      {"x=y", "y"},
      {"http://h/v?cid=X#top", "X#top"},
      {"http://h/v?cid=X ", "X "},
      {"http://h/v?cid=A&B", "A&B"},
      {"thumb", ""},
      {"x=..", ""},
      {"x=.", ""},
      {"x=../a", ""},
      {"x=a/b", ""},
      {"x=a\\b", ""},
      {"x=a\tb", ""},
      {std::string("x=a\0b", 5), ""},
      {"x=...", "..."},
  };
  for (const Case& c : cases) EXPECT_EQ(collectionIdFromUrl(c.url), c.id) << c.url;
}
