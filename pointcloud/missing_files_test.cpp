/*
 * Checks that MissingFiles gives back path, URL and reason exactly as they were added, though it
 * keeps just an index and a shared reason for each file and asks the place function for the rest.
 */
#include "pointcloud/missing_files.h"

#include <gtest/gtest.h>

TEST(MissingFiles, GivesBackEachFilesPathReasonAndUrlAsTheyFailed) {
  const auto place = [](std::uint32_t index) {
    const std::string name = "points_0_" + std::to_string(index) + ".bin";
    return FilePlace{"c/bin/" + name, "http://h.test/r/" + name};
  };
  const std::string url3 = place(3).url, url5 = place(5).url, url9 = place(9).url;
  // Indices 3 and 5 share one stored reason: cutting their own URLs leaves "HTTP 404 Not Found
  // from " with the cut at 24. Index 7 names no URL, so its text is kept whole.
  const std::vector<std::pair<std::uint32_t, std::string>> failed = {
      {3, "HTTP 404 Not Found from " + url3},
      {5, "HTTP 404 Not Found from " + url5},
      {7, "cannot connect to h.test:80: Connection refused"},
      {9, "the answer from " + url9 + " is larger than 64 MiB"},
      // Another file's URL is no part of this file's place: kept as it is.
      {1, "HTTP 404 Not Found from " + url5},
  };
  MissingFiles missing(place);
  for (const auto& [index, reason] : failed) missing.add(index, place(index).url, reason);
  ASSERT_EQ(missing.size(), failed.size());
  const std::vector<FileError> all = missing.all();
  for (std::size_t i = 0; i < failed.size(); ++i) {
    const auto& [index, reason] = failed[i];
    EXPECT_EQ(missing.index(i), index);
    EXPECT_EQ(all[i].path, place(index).path);
    EXPECT_EQ(all[i].url, place(index).url);
    EXPECT_EQ(all[i].reason, reason);
  }
}
