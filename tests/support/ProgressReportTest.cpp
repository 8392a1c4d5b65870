#include "support/ProgressReport.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "support/Logging.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;

TEST(GroupedDigits, GroupsOfThreeFromTheRight) {
  const struct {
    std::int64_t n;
    const char* text;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {1000, "1,000"},
      {32791, "32,791"},
      {999999, "999,999"},
      {1234567, "1,234,567"},
      {-1, "-1"},
      {-999, "-999"},
      {-1000, "-1,000"},
      {-123456, "-123,456"},
      {std::numeric_limits<std::int64_t>::max(), "9,223,372,036,854,775,807"},
      {std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808"},
  };
  for (const auto& c : cases) EXPECT_EQ(groupedDigits(c.n), c.text) << c.n;
}

// Quiet for the step's first five seconds, then a line at most every five
// seconds; a line is made only when it is said, and goes to standard error
// as a warning does.
TEST(ProgressReport, SaysALineNowAndThenAfterAQuietStart) {
  ProgressClock::time_point now{};
  ScopedProgressClock clock([&] { return now; });
  testing::internal::CaptureStderr();
  LogCapture log;
  ProgressReport progress;
  int made = 0;
  auto at = [&](ProgressClock::duration t, const std::string& line) {
    now = ProgressClock::time_point{} + t;
    progress.advance([&] {
      ++made;
      return line;
    });
  };
  at(0s, "at 0");
  at(4999ms, "at 4.999");
  at(5s, "at 5");
  at(9999ms, "at 9.999");
  at(10s, "at 10");
  at(31s, "at 31");
  at(35s, "at 35");
  at(36s, "at 36");
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"at 5", "at 10", "at 31", "at 36"}));
  EXPECT_EQ(made, 4);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "at 5\nat 10\nat 31\nat 36\n");
}

// A phase without a count is announced only in a step that has shown
// itself long, and at once.
TEST(ProgressReport, ANoteIsSaidOnlyOnceTheStepHasSpoken) {
  ProgressClock::time_point now{};
  ScopedProgressClock clock([&] { return now; });
  LogCapture log;
  ProgressReport progress;
  progress.note("too early");
  now += 6s;
  progress.advance([] { return std::string("at 6"); });
  progress.note("storing");
  progress.note("committing");
  progress.advance([] { return std::string("at 6 again"); });
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"at 6", "storing", "committing"}));
}

// A step that ends within its quiet start says nothing, on the real clock.
TEST(ProgressReport, AQuickStepSaysNothing) {
  LogCapture log;
  ProgressReport progress;
  for (int i = 0; i < 1000; ++i) progress.advance([&] { return "line " + std::to_string(i); });
  progress.note("a note");
  EXPECT_TRUE(log.messages().empty());
}

}  // namespace
}  // namespace kestrova
