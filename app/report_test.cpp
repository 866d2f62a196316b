/*
 * Fills reports with failure and ordinary lines, prints them with both streams captured, and
 * compares the text exactly. One test covers the identifier put before failure lines and the
 * effect of quiet; the other shows that a list of failures said in one call reads the same whether
 * the report is held or writes at once.
 */
#include "app/report.h"

#include <gtest/gtest.h>

TEST(Report, EachFailureLineOfACollectionBeginsWithItsIdentifier) {
  const std::string id = "1471c7c7-da12-4859-9289-a2e6d2129319";
  struct Case {
    // A shared beginning is not enough to count as named: "abc/x: gone" under "ab" has 'c' where
    // '/' or ':' must follow, so it gets "ab: " in front. A line equal to the identifier has no
    // following character at all and gets it too.
    std::string collection, line, printed;
  } cases[] = {
      {id, "cannot connect to h:1: Connection refused",
       id + ": cannot connect to h:1: Connection refused"},
      {id, "Error while downloading Soap request", id + ": Error while downloading Soap request"},
      // A path of the collection's folder names it already.
      {id, id + "/bin/points_0_1.bin: HTTP 404 Not Found",
       id + "/bin/points_0_1.bin: HTTP 404 Not Found"},
      {id, "\u2026 and 3 more thumbnails: HTTP 404 Not Found",
       id + ": \u2026 and 3 more thumbnails: HTTP 404 Not Found"},
      {id, id + ": another run is downloading this collection",
       id + ": another run is downloading this collection"},
      {"ab", "abc/x: gone", "ab: abc/x: gone"},
      {"ab", "ab", "ab: ab"},
      {"", "cannot connect to h:1: Connection refused",
       "cannot connect to h:1: Connection refused"},
  };
  for (const Case& c : cases) {
    for (bool quiet : {false, true}) {
      // Held, so the lines can be added before capturing starts; nothing is written until print().
      Report report(true, quiet, c.collection);
      report.err(c.line);
      report.out("Downloading Vantora " + c.collection);
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      report.print();
      // Ends the capture of standard output before the first check, because gtest reports a failed
      // check there.
      const std::string out = testing::internal::GetCapturedStdout();
      EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed + "\n") << c.line;
      EXPECT_EQ(out, quiet ? "" : "Downloading Vantora " + c.collection + "\n") << c.line;
    }
  }
}

TEST(Report, LinesSaidTogetherAreWrittenAsEachWouldBe) {
  const std::vector<std::string> lines = {"id/bin/points_0_1.bin: HTTP 404 Not Found",
                                          "cannot connect to h:1: Connection refused"};
  const std::string printed =
      "id/bin/points_0_1.bin: HTTP 404 Not Found\nid: cannot connect to h:1: Connection refused\n";
  for (bool held : {false, true}) {
    Report report(held, false, "id");
    // Capturing starts before the first line is added, since with `held` false each call writes
    // immediately.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    report.out("first");
    report.err(lines);
    // An empty list must add neither a blank line nor a bare identifier.
    report.err(std::vector<std::string>{});
    report.out("last");
    report.print();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), printed) << held;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "first\nlast\n") << held;
  }
}
