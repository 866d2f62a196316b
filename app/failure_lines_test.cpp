/*
 * Checks how failure reasons are reduced to a common cause and how files sharing one are folded.
 * The tests collect the lines through a callback into a vector, so both their text and the moment
 * they are said can be compared.
 */
#include "app/failure_lines.h"

#include <gtest/gtest.h>

namespace {

// The URL is put into the reason as well as into its own field, since causeOf() can cut out only
// what the field names.
FileError thumbnail(int n, const std::string& origin, const std::string& reasonBefore,
                    const std::string& reasonAfter = "") {
  const std::string url = "http://" + origin + "/img/" + std::to_string(n) + ".jpg";
  return {"c/thumbs/" + std::to_string(n) + ".jpg", reasonBefore + url + reasonAfter, url};
}

// The lines said for the files, in the order they were said.
std::vector<std::string> failureLines(const std::vector<FileError>& files, const std::string& what,
                                      bool fold) {
  std::vector<std::string> lines;
  FailureLines said(what, fold, [&lines](const std::string& line) { lines.push_back(line); });
  for (const FileError& file : files) said.add(file);
  said.end();
  return lines;
}

}  // namespace

TEST(FailureLines, TheCauseIsTheReasonWithoutTheFilesUrlAndOrigin) {
  const std::string url = "http://127.0.0.1:45080/img/3.jpg";
  struct Case {
    std::string reason, cause;
  } cases[] = {
      {"cannot connect to 127.0.0.1:45080: Connection refused",
       "cannot connect: Connection refused"},
      {"HTTP 404 Not Found from " + url, "HTTP 404 Not Found"},
      {"nothing arrived from 127.0.0.1:45080 for 0.3 s before the answer to " + url +
           " was complete",
       "nothing arrived for 0.3 s before the answer was complete"},
      {"the answer from " + url + " is larger than 64 MiB", "the answer is larger than 64 MiB"},
  };
  // The third case names both the origin and the URL in one reason, so both have to be removed,
  // each with the word before it.
  for (const Case& c : cases) EXPECT_EQ(causeOf({"p", c.reason, url}), c.cause) << c.reason;
}

TEST(FailureLines, MoreThanTenFilesOfOneCauseOnOneOriginFoldIntoOneLine) {
  std::vector<FileError> files;
  // The three groups differ in origin or in cause, so each is counted by itself: 300 refused
  // connections, 12 answers with 404 and one with 403 from the same origin as the 404s.
  for (int n = 0; n < 300; ++n)
    files.push_back({"c/thumbs/" + std::to_string(n) + ".jpg",
                     "cannot connect to 127.0.0.1:45080: Connection refused",
                     "http://127.0.0.1:45080/img/" + std::to_string(n) + ".jpg"});
  for (int n = 0; n < 12; ++n)
    files.push_back(thumbnail(1000 + n, "b.test", "HTTP 404 Not Found from "));
  files.push_back(thumbnail(2000, "b.test", "HTTP 403 Forbidden from "));
  const std::vector<std::string> lines = failureLines(files, "thumbnails", true);
  // Ten lines for each of the two large groups, one for the single 403, then two folded lines: 300
  // - 10 = 290 files and 12 - 10 = 2 files.
  ASSERT_EQ(lines.size(), 10u + 10 + 1 + 2);
  EXPECT_EQ(lines[0], "c/thumbs/0.jpg: cannot connect to 127.0.0.1:45080: Connection refused");
  EXPECT_EQ(lines[9], "c/thumbs/9.jpg: cannot connect to 127.0.0.1:45080: Connection refused");
  EXPECT_EQ(lines[10], "c/thumbs/1000.jpg: HTTP 404 Not Found from http://b.test/img/1000.jpg");
  // The 403 gets its own line although its origin has already used up its ten for 404.
  EXPECT_EQ(lines[20], "c/thumbs/2000.jpg: HTTP 403 Forbidden from http://b.test/img/2000.jpg");
  EXPECT_EQ(
      lines[21],
      "\u2026 and 290 more thumbnails from 127.0.0.1:45080: cannot connect: Connection refused");
  EXPECT_EQ(lines[22], "\u2026 and 2 more thumbnails from b.test: HTTP 404 Not Found");
  // Without folding (a run of one collection without options), every file has its line.
  EXPECT_EQ(failureLines(files, "thumbnails", false).size(), files.size());
  // Exactly ten files are all named, and no line about "0 more" follows.
  EXPECT_EQ(
      failureLines(std::vector<FileError>(files.begin(), files.begin() + 10), "thumbnails", true)
          .size(),
      10u);
}

TEST(FailureLines, EachFilesLineIsSaidAsItIsAdded) {
  for (const bool fold : {false, true}) {
    std::vector<std::string> lines;
    FailureLines said("thumbnails", fold,
                      [&lines](const std::string& line) { lines.push_back(line); });
    said.add(thumbnail(1, "b.test", "HTTP 404 Not Found from "));
    // Checked before end() is called, so the line cannot have been held back, with or without
    // folding.
    EXPECT_EQ(lines, std::vector<std::string>{
                         "c/thumbs/1.jpg: HTTP 404 Not Found from http://b.test/img/1.jpg"});
    said.end();
    // end() adds nothing when no file was folded.
    EXPECT_EQ(lines.size(), 1u);
  }
}
