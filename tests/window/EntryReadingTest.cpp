/*
 * Pins down how text typed or shown in the window becomes 32-bit integers, through tables of
 * inputs and expected results. Two policies are held apart: numberFromText picks digits out of any
 * text and wraps, while integerFromLabel and traceInputsFromText refuse a malformed or
 * out-of-range text as a whole. So "4294967297" gives 1 from the first and nullopt from
 * integerFromLabel.
 */
#include "window/EntryReading.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrova {
namespace {

TEST(NumberFromText, KeepsTheAsciiDigitsAndWrapsAt32Bits) {
  const struct {
    std::string text;
    std::optional<int32_t> number;
  } cases[] = {
      {"a12b3", 123},
      {"-5", 5},
      {"4 2", 42},
      {"007", 7},
      {"0", 0},
      {"4294967297", 1},             // 2^32 + 1
      {"2147483648", -2147483647 - 1},  // 2^31
      {"99999999999999999999", static_cast<int32_t>(1661992959)},  // 10^20 - 1 modulo 2^32
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"\xd9\xa1\xd9\xa2", std::nullopt},  // Arabic-Indic digits one and two
  };
  // A mismatch does not stop the loop, so the streamed text is what tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(numberFromText(c.text), c.number) << c.text;
}

TEST(NumberFromText, AgentIdDefaultsToOne) {
  EXPECT_EQ(agentIdFromText(""), 1);
  EXPECT_EQ(agentIdFromText("none"), 1);
  EXPECT_EQ(agentIdFromText("1x2"), 12);
  // A typed 0 is kept: the default of 1 stands in only for text without digits.
  EXPECT_EQ(agentIdFromText("0"), 0);
}

TEST(DefaultLastId, IsFirstPlusPopulationSizeMinusOneHeldInRange) {
  EXPECT_EQ(defaultLastId(1, 500), 500);
  EXPECT_EQ(defaultLastId(0, 500), 499);
  EXPECT_EQ(defaultLastId(100, 500), 599);
  EXPECT_EQ(defaultLastId(2147483647, 500), 2147483647);
  EXPECT_EQ(defaultLastId(2147483000, 500), 2147483499);
  // 2147483400 + 499 is 2147483899, past the 32-bit maximum, so the result stops at 2147483647
  // instead of wrapping negative.
  EXPECT_EQ(defaultLastId(2147483400, 500), 2147483647);
  EXPECT_EQ(defaultLastId(-2147483647 - 1, 500), -2147483149);
}

TEST(IntegerFromLabel, ReadsOnlyAWholeIntegerWithin32Bits) {
  const struct {
    std::string label;
    std::optional<int32_t> id;
  } cases[] = {
      {"7", 7},
      {" -12 ", -12},
      {"\t42\n", 42},
      {"-2147483648", -2147483647 - 1},
      {"2147483647", 2147483647},
      {"2147483648", std::nullopt},
      {"4294967297", std::nullopt},
      {"(none)", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"1 2", std::nullopt},
      {"+5", std::nullopt},
      {"5x", std::nullopt},
      {"_1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(integerFromLabel(c.label), c.id) << c.label;
}

TEST(TraceInputsFromText, ReadsAListOf32BitIntegers) {
  using V = std::vector<int32_t>;
  const struct {
    std::string text;
    // An empty list and a refusal differ: "[]" yields an empty vector, "" yields nullopt.
    std::optional<V> inputs;
  } cases[] = {
      {"[1,0,1]", V{1, 0, 1}},
      {"[]", V{}},
      {" [ ] ", V{}},
      {"( [ (1) , -2 ] )", V{1, -2}},
      {"[0x10,0O17,- 3]", V{16, 15, -3}},
      {"[2147483647,-2147483648]", V{2147483647, -2147483647 - 1}},
      {"[007]", V{7}},
      {"", std::nullopt},
      {"1 0 1", std::nullopt},
      {"[1,,2]", std::nullopt},
      {"[1,2,]", std::nullopt},
      {"[1.5]", std::nullopt},
      {"[1e3]", std::nullopt},
      {"[1] x", std::nullopt},
      {"[4294967297]", std::nullopt},
      {"[2147483648]", std::nullopt},
      {"[-2147483649]", std::nullopt},
      {"[-(3)]", std::nullopt},
      {"[\"1\"]", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(traceInputsFromText(c.text), c.inputs) << c.text;
}

TEST(TraceInputsFromText, DeepNestingFailsInsteadOfOverflowing) {
  // The parentheses balance, and a shallow "( [ (1) , -2 ] )" is accepted above, so the depth
  // alone causes the refusal. Unbounded recursion here could exhaust the stack and end the whole
  // test program.
  const std::string deep = std::string(100000, '(') + "[1]" + std::string(100000, ')');
  EXPECT_EQ(traceInputsFromText(deep), std::nullopt);
}

}  // namespace
}  // namespace kestrova
