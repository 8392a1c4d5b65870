/*
 * Checks how whole-number settings are read from text and from the environment, including when a
 * rejected value is logged. Both range ends are allowed.
 */
#include "support/EnvironmentSetting.h"

#include <gtest/gtest.h>

#include <string>

#include "support/Logging.h"

namespace kestrova {
namespace {

TEST(EnvironmentSetting, WholeNumbersInRange) {
  struct Case {
    const char* value;
    std::optional<int64_t> expected;
    bool warns;
  };
  // Unset or blank counts as not given and stays silent; other unusable text warns once. Outer
  // whitespace is trimmed, but a sign is refused, so \"+3\" fails although 3 is in range. Digits
  // too many for int64_t are rejected, not wrapped.
  const Case cases[] = {
      {nullptr, std::nullopt, false}, {"", std::nullopt, false},  {"  ", std::nullopt, false},
      {"4", 4, false},                {" 12\n", 12, false},       {"1", 1, false},
      {"64", 64, false},              {"0", std::nullopt, true},  {"65", std::nullopt, true},
      {"-3", std::nullopt, true},     {"+3", std::nullopt, true}, {"3x", std::nullopt, true},
      {"3 4", std::nullopt, true},    {"0x10", std::nullopt, true}, {"2.5", std::nullopt, true},
      {"99999999999999999999999", std::nullopt, true},
  };
  for (const Case& c : cases) {
    // A std::string must not be built from a null pointer.
    SCOPED_TRACE(c.value ? std::string("\"") + c.value + "\"" : std::string("unset"));
    // A new capture for each case keeps the message count at 0 or 1.
    LogCapture log;
    EXPECT_EQ(parseWholeNumberSetting("KESTROVA_TEST", c.value, 1, 64), c.expected);
    EXPECT_EQ(log.messages().size(), c.warns ? 1u : 0u);
  }
}

TEST(EnvironmentSetting, WarningNamesVariableValueAndRange) {
  LogCapture log;
  EXPECT_EQ(parseWholeNumberSetting("KESTROVA_WORKERS", "many", 1, 1024), std::nullopt);
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{"KESTROVA_WORKERS: ignoring \"many\", not a whole number from 1 to 1024"});
}

TEST(EnvironmentSetting, ReadsTheEnvironment) {
  ::setenv("KESTROVA_TEST_SETTING", "7", 1);
  EXPECT_EQ(wholeNumberSetting("KESTROVA_TEST_SETTING", 0, 10), 7);
  ::unsetenv("KESTROVA_TEST_SETTING");
  EXPECT_EQ(wholeNumberSetting("KESTROVA_TEST_SETTING", 0, 10), std::nullopt);
}

}  // namespace
}  // namespace kestrova
