/*
 * Compares formatted log lines with exact text, then has several threads write to one log and
 * reads the file back. Parsing each line on its own shows both that no two were mixed and that
 * none was lost.
 */
#include "app/run_log.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <string>
#include <thread>
#include <vector>

#include "testing/test_support.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

TEST(RunLog, EachLineIsOneJsonObjectWithItsUtcTimeFirst) {
  // The 7 ms are there to check the zero padding of the fraction, ".007Z".
  const system_clock::time_point when = system_clock::from_time_t(1798277412) + milliseconds(7);
  struct Case {
    std::string event;
    boost::json::object fields;
    std::string line;
  };
  // The quote, line feed and control character must come out escaped; a raw line feed would split
  // one record over two lines.
  const std::vector<Case> cases = {
      {"run end",
       {},
       R"({"time":"2026-12-26T09:30:12.007Z","event":"run end"})"
       "\n"},
      {"file failed",
       {{"path", "id/bin/a\"b.bin"}, {"reason", "line\nbreak\x01"}, {"missing", 2}},
       R"({"time":"2026-12-26T09:30:12.007Z","event":"file failed","path":"id/bin/a\"b.bin",)"
       R"("reason":"line\nbreak\u0001","missing":2})"
       "\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(logLine(when, c.event, c.fields), c.line) << c.event;
  EXPECT_EQ(utcTime(system_clock::from_time_t(0) + milliseconds(999)), "1970-01-01T00:00:00.999Z");
}

TEST(RunLog, WritesWholeLinesFromThreadsAtOnceAndRefusesAFolderItCannotWriteIn) {
  ScratchFolder scratch;
  {
    RunLog log("log");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&log, t] {
        for (int i = 0; i < 100; ++i) log.write("retry", {{"thread", t}, {"i", i}});
      });
    // Joined inside the block, so that each thread has finished with the log before it is
    // destroyed and the file read.
    for (std::thread& thread : threads) thread.join();
  }
  const std::string text = readFile("log");
  std::size_t lines = 0;
  // Counts only text that ends in a line feed: 4 threads of 100 lines must give 400.
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    EXPECT_NO_THROW(boost::json::parse(text.substr(at, end - at))) << text.substr(at, end - at);
    ++lines;
  }
  EXPECT_EQ(lines, 400u);
  // Opening creates a missing file but not a missing folder, so this must throw.
  EXPECT_THROW(RunLog("missing/log"), std::runtime_error);
}

}  // namespace
