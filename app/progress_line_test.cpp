#include "app/progress_line.h"

#include <gtest/gtest.h>

#include "app/run_console.h"

TEST(ProgressLine, TextShowsEachKindsFilesThenBytesAndRate) {
  const std::vector<std::string> labels = {"points", "thumbs"};
  FetchStatus status;
  status.bytes = 14200000;
  status.totalByKind = {2000, 0};
  status.doneByKind = {120, 0};
  EXPECT_EQ(progressText(labels, status, 0.5, 28.4e6), "points 120/2000  14.2 MB  28.4 MB/s");
  EXPECT_EQ(progressText(labels, status, 0.4, -1), "points 120/2000  14.2 MB");  // no rate yet
  status.totalByKind = {2000, 300};
  status.doneByKind = {120, 40};
  status.done = 160;
  status.total = 2300;
  EXPECT_EQ(progressText(labels, status, 0.5, 28.4e6),
            "points 120/2000  thumbs 40/300  6%  14.2 MB  28.4 MB/s  7 s left");
  status.waitSeconds = 1;
  status.retrying = 10;
  EXPECT_EQ(progressText(labels, status, 0.5, 28.4e6),
            "points 120/2000  thumbs 40/300  6%  14.2 MB  28.4 MB/s  7 s left  waiting 1.0 s to "
            "retry 10");
}

TEST(ProgressLine, NothingWhenStandardErrorIsNoTerminal) {
  testing::internal::CaptureStderr();  // a file, not a terminal
  {
    ProgressLine line({"points"});
    EXPECT_FALSE(line.callback());
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ProgressLine, SizesInUnitsThatFitFilesOnDiskCountedAsDoneAndTheTimeLeft) {
  const std::vector<std::string> labels = {"points", "thumbs"};
  struct Case {
    std::uint64_t bytes;
    double seconds;
    std::size_t done, total, present;
    std::string line;
  } cases[] = {
      {640, 1, 0, 30, 0, "points 0/30  0%  640 B  640 B/s"},
      {40000, 1, 0, 30, 0, "points 0/30  0%  40 KB  40 KB/s"},
      {14200000, 2, 0, 30, 0, "points 0/30  0%  14.2 MB  7.1 MB/s"},
      {1250000000, 10, 0, 30, 0, "points 0/30  0%  1.25 GB  125.0 MB/s"},
      // A rerun: 27 of 30 on disk, one fetched in 2 s, two left.
      {70000, 2, 28, 30, 27, "points 28/30  93%  70 KB  35 KB/s  4 s left"},
      {70000, 2, 30, 30, 27, "points 30/30  100%  70 KB  35 KB/s"},
      {70000, 2, 27, 30, 27, "points 27/30  90%  70 KB  35 KB/s"},  // nothing fetched: no guess
      {70000, 120, 1, 100, 0, "points 1/100  1%  70 KB  583 B/s  198 min left"},
  };
  for (const Case& c : cases) {
    FetchStatus status;
    status.bytes = c.bytes;
    status.done = c.done;
    status.total = c.total;
    status.present = c.present;
    status.doneByKind = {c.done};
    status.totalByKind = {c.total};
    EXPECT_EQ(progressText(labels, status, c.seconds, c.bytes / c.seconds), c.line);
  }
}

TEST(ProgressLine, WhereLengthsWereAnnouncedTheTimeLeftComesFromBytesAtTheRecentRate) {
  const std::vector<std::string> labels = {"points"};
  FetchStatus status;
  status.done = 10;
  status.total = 110;
  status.doneByKind = {10};
  status.totalByKind = {110};
  status.bytes = 10000000;
  // The first ten came in 1 s: at that pace the hundred left would take 10 s.
  EXPECT_EQ(progressText(labels, status, 1, 1e7),
            "points 10/110  9%  10.0 MB  10.0 MB/s  10 s left");
  // Twelve answers announced 2 MB each: a hundred of them at 10 MB/s take 20 s, whatever the pace
  // of the first (small) files was.
  status.announcedFiles = 12;
  status.announcedBytes = 24000000;
  EXPECT_EQ(progressText(labels, status, 1, 1e7),
            "points 10/110  9%  10.0 MB  10.0 MB/s  20 s left");
  // No rate yet: no guess from bytes, the pace of the files instead.
  EXPECT_EQ(progressText(labels, status, 0.4, -1), "points 10/110  9%  10.0 MB  4 s left");
}

TEST(ProgressLine, TheRateWaitsHalfASecondThenTellsTheLastFewSeconds) {
  struct Case {
    std::vector<std::pair<double, std::uint64_t>> samples;  // seconds, bytes in all
    std::string last;                                       // the rate told at the last one
  } cases[] = {
      // A pipeline's first answers arrive at once: no rate in the first half second.
      {{{0, 0}, {0.001, 67000000}}, ""},
      {{{0, 0}, {0.001, 67000000}, {0.3, 68000000}}, ""},
      {{{0, 0}, {0.001, 67000000}, {0.5, 68000000}}, "  136.0 MB/s"},
      {{{0.2, 1000000}, {0.6, 1400000}}, "  1.0 MB/s"},  // from the first sample on
      // 1 MB a second for 10 s, then nothing: the last three seconds, not the whole run.
      {{{0, 0}, {5, 5000000}, {10, 10000000}}, "  1.0 MB/s"},
      {{{0, 0}, {5, 5000000}, {10, 10000000}, {11, 10000000}, {13.5, 10000000}}, "  0 B/s"},
      {{{0, 0}, {10, 10000000}, {10.05, 10000000}, {12, 10000000}, {14, 12000000}}, "  500 KB/s"},
  };
  for (const Case& c : cases) {
    RecentRate rate;
    double told = -1;
    for (const auto& [seconds, bytes] : c.samples) told = rate.rate(seconds, bytes);
    EXPECT_EQ(rateText(told), c.last) << c.samples.back().first;
  }
}

TEST(RunProgress, CollectionsFilesBytesRateAndTheTimeLeftOnceItCanBeTold) {
  struct Case {
    std::size_t done;
    long long total;
    std::size_t files, known;
    std::uint64_t bytes;
    double seconds;
    std::string text;
  } cases[] = {
      {0, 50, 0, 0, 0, 0, "collections 0/50  files 0  0 B"},  // no rate yet
      {0, 50, 12, 0, 40000, 1, "collections 0/50  files 12  40 KB  40 KB/s"},
      {10, 50, 700, 0, 14200000, 2, "collections 10/50  files 700  14.2 MB  7.1 MB/s  8 s left"},
      {10, -1, 700, 0, 14200000, 2, "collections 10  files 700  14.2 MB  7.1 MB/s"},  // a pipe
      {50, 50, 3500, 0, 58000000, 5, "collections 50/50  files 3500  58.0 MB  11.6 MB/s"},
      // The files of the collections known so far.
      {10, 50, 700, 1400, 14200000, 2,
       "collections 10/50  files 700/1400  14.2 MB  7.1 MB/s  8 s left"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(runProgressText(c.done, c.total, c.files, c.known, c.bytes, c.seconds,
                              c.seconds > 0 ? static_cast<double>(c.bytes) / c.seconds : -1),
              c.text);
}
