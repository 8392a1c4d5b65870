/*
 * Captures standard error and compares it with what the message functions should have written:
 * warnings and errors as bare text plus a line feed, debug and info messages not at all.
 * LogCapture records the same messages in memory, so several tests check both views. Captures may
 * nest, and messages sent straight to the registered spdlog logger are recorded as well. The last
 * test runs eight threads to show that lines stay whole.
 */
#include "support/Logging.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <map>
#include <sstream>
#include <thread>
#include <vector>

namespace kestrova {
namespace {

TEST(Logging, WarningIsTheTextAloneOnOneLine) {
  testing::internal::CaptureStderr();
  msgWarning("abc");
  // An empty message still produces its line feed, which is the second one in the expected text.
  msgError("");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "abc\n\n");
}

TEST(Logging, DebugAndInfoAreDroppedWithoutBuildingText) {
  bool built = false;
  testing::internal::CaptureStderr();
  msgDebug("x");
  msgInfo("y");
  // The callable form puts off building the text; the flag would turn true if the dropped message
  // ran it.
  msgDebug([&] { built = true; return std::string("z"); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(built);
}

TEST(Logging, MessagesWithLineFeedsAreWrittenAsTheyAre) {
  testing::internal::CaptureStderr();
  msgError("two\nlines");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "two\nlines\n");
}

TEST(Logging, CaptureRecordsExactlyTheWrittenMessages) {
  testing::internal::CaptureStderr();
  std::vector<std::string> outer, inner;
  {
    LogCapture capture;
    msgWarning("first");
    {
      // A nested capture does not take messages away from the outer one: the error below is
      // expected in both lists.
      LogCapture nested;
      msgDebug("dropped");
      msgInfo("dropped too");
      msgError("At dbGetTxn caught x");
      inner = nested.messages();
    }
    msgWarning("");
    outer = capture.messages();
  }
  msgWarning("after");
  // Ends the capture of standard error; the text itself is not needed here.
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(outer, (std::vector<std::string>{"first", "At dbGetTxn caught x", ""}));
  EXPECT_EQ(inner, (std::vector<std::string>{"At dbGetTxn caught x"}));
}

TEST(Logging, TheLoggerIsRegisteredUnderItsName) {
  EXPECT_EQ(loggerName, "Kestrova");
  msgDebug("make sure the logger exists");
  auto logger = spdlog::get(loggerName);
  ASSERT_NE(logger, nullptr);
  LogCapture capture;
  testing::internal::CaptureStderr();
  logger->warn("direct");
  logger->info("not shown");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "direct\n");
  EXPECT_EQ(capture.messages(), std::vector<std::string>{"direct"});
}

TEST(Logging, LinesOfConcurrentMessagesNeverInterleave) {
  constexpr int threads = 8, perThread = 300;
  // Long lines make a torn write likely if writes were not serialised.
  auto line = [](int t, int i) { return std::string(200, static_cast<char>('a' + t)) + std::to_string(i); };
  LogCapture capture;
  testing::internal::CaptureStderr();
  {
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
      pool.emplace_back([&, t] {
        for (int i = 0; i < perThread; ++i) {
          if (i % 2) msgWarning(line(t, i));
          else msgError(line(t, i));
        }
      });
    // Joined before either capture is read, so no message is still on its way.
    for (auto& th : pool) th.join();
  }
  const std::string out = testing::internal::GetCapturedStderr();
  // Threads finish in no fixed order, so lines are compared by how often they occur and not by
  // position.
  std::map<std::string, int> expected;
  for (int t = 0; t < threads; ++t)
    for (int i = 0; i < perThread; ++i) ++expected[line(t, i)];
  std::map<std::string, int> seen;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) ++seen[l];
  EXPECT_EQ(seen, expected);
  // Needed because getline also accepts a last line without a line feed. Empty output would pass
  // this check, as npos + 1 wraps to 0, but it has already failed the comparison above.
  EXPECT_EQ(out.size(), out.find_last_of('\n') + 1);  // ends in a line feed
  std::map<std::string, int> captured;
  for (const auto& m : capture.messages()) ++captured[m];
  EXPECT_EQ(captured, expected);
}

}  // namespace
}  // namespace kestrova
