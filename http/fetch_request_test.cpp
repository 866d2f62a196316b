/*
 * Checks that a request gives back the URL and the name it was built from, whether it belongs to a
 * group with a URL base or is built from a whole URL.
 */
#include <gtest/gtest.h>

#include "http/fetch.h"

TEST(FetchRequest, GivesBackItsUrlNameAndPathInFiftySixBytes) {
  // A collection may ask for a million: the group is shared, the rest held in one string.
  EXPECT_LE(sizeof(FetchRequest), 64u);
  const FolderHandle here = openFolder(".");
  // The rows cover names the URL already ends in and names it does not: "0" against "x0", "f0"
  // after a query's "=", and a name that itself contains "/".
  struct Case {
    std::string base, rest, name, url;
  } cases[] = {
      {"http://h/root/", "points_0_12.bin", "points_0_12.bin", "http://h/root/points_0_12.bin"},
      {"http://h/root", "points_0_1.bin", "points_0_1.bin", "http://h/rootpoints_0_1.bin"},
      {"", "http://h/a/f0", "f0", "http://h/a/f0"},
      {"", "http://h/a/f0", "00000000.jpg", "http://h/a/f0"},
      {"", "http://h/a/x0", "0", "http://h/a/x0"},
      {"", "http://h/a?f=f0", "f0", "http://h/a?f=f0"},
      {"http://h/", "a/b", "b/c", "http://h/a/b"},
  };
  for (const Case& c : cases) {
    auto group = std::make_shared<FetchGroup>();
    group->urlBase = c.base;
    group->folder = here;
    const FetchRequest request(group, c.rest, c.name, 7);
    EXPECT_EQ(request.url(), c.url) << c.url;
    EXPECT_EQ(request.name(), c.name) << c.url;
    EXPECT_EQ(request.path(), c.name) << c.url;
    EXPECT_EQ(request.index, 7u);
    EXPECT_EQ(FetchRequest(c.url, here, c.name).url(), c.url);
    EXPECT_EQ(FetchRequest(c.url, here, c.name).name(), c.name);
  }
}
