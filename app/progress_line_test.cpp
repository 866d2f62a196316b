#include "app/progress_line.h"

#include <gtest/gtest.h>

TEST(ProgressLine, TextShowsFilesBytesAndRate) {
  FetchStatus status;
  status.done = 120;
  status.total = 2000;
  status.bytes = 14200000;
  EXPECT_EQ(progressText("points", status, 0.5), "points 120/2000  14.2 MB  28.4 MB/s");
  EXPECT_EQ(progressText("thumbs", FetchStatus{0, 3, 0, 0, 0}, 0), "thumbs 0/3  0.0 MB  0.0 MB/s");
  status.waitSeconds = 1;
  status.retrying = 10;
  EXPECT_EQ(progressText("points", status, 0.5),
            "points 120/2000  14.2 MB  28.4 MB/s  waiting 1.0 s to retry 10");
}

TEST(ProgressLine, NothingWhenStandardErrorIsNoTerminal) {
  testing::internal::CaptureStderr();  // a file, not a terminal
  {
    ProgressLine line("points");
    EXPECT_FALSE(line.callback());
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
