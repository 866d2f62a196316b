#include "app/progress_line.h"

#include <gtest/gtest.h>

TEST(ProgressLine, TextShowsFilesBytesAndRate) {
  EXPECT_EQ(progressText("points", 120, 2000, 14200000, 0.5),
            "points 120/2000  14.2 MB  28.4 MB/s");
  EXPECT_EQ(progressText("thumbs", 0, 3, 0, 0), "thumbs 0/3  0.0 MB  0.0 MB/s");
}

TEST(ProgressLine, NothingWhenStandardErrorIsNoTerminal) {
  testing::internal::CaptureStderr();  // a file, not a terminal
  {
    ProgressLine line("points");
    EXPECT_FALSE(line.callback());
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
