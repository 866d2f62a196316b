#include "app/progress_line.h"

#include <gtest/gtest.h>

TEST(ProgressLine, TextShowsEachKindsFilesThenBytesAndRate) {
  const std::vector<std::string> labels = {"points", "thumbs"};
  FetchStatus status;
  status.bytes = 14200000;
  status.totalByKind = {2000, 0};
  status.doneByKind = {120, 0};
  EXPECT_EQ(progressText(labels, status, 0.5), "points 120/2000  14.2 MB  28.4 MB/s");
  status.totalByKind = {2000, 300};
  status.doneByKind = {120, 40};
  EXPECT_EQ(progressText(labels, status, 0.5),
            "points 120/2000  thumbs 40/300  14.2 MB  28.4 MB/s");
  status.waitSeconds = 1;
  status.retrying = 10;
  EXPECT_EQ(progressText(labels, status, 0.5),
            "points 120/2000  thumbs 40/300  14.2 MB  28.4 MB/s  waiting 1.0 s to retry 10");
}

TEST(ProgressLine, NothingWhenStandardErrorIsNoTerminal) {
  testing::internal::CaptureStderr();  // a file, not a terminal
  {
    ProgressLine line({"points"});
    EXPECT_FALSE(line.callback());
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
