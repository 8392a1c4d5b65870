/*
 * Checks the ranges that record the lowest and highest activation per key and pattern: merging
 * single ranges, lists and rows, and filling a table that is then frozen into rows. A table is
 * made from the first key, the last key and the highest pattern, all inclusive, and its size is
 * checked when it is made.
 */
#include "machine/ActivationRanges.h"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

using R = ActivationRange;

TEST(ActivationRanges, MergeRangeDoesNotNormalise) {
  EXPECT_EQ(mergeRange(R{3, 7}, R{5, 9}), (R{3, 9}));
  // The merge takes the smaller lower and the larger upper bound separately: min(5, 3) = 3 and
  // max(1, 2) = 2, so the result stays inverted.
  EXPECT_EQ(mergeRange(R{5, 1}, R{3, 2}), (R{3, 2}));
  // The result is as long as the shorter list; {3, 3} has no partner and is dropped.
  EXPECT_EQ(mergeRanges(std::vector<R>{{1, 1}, {2, 2}, {3, 3}}, std::vector<R>{{0, 5}, {4, 4}}),
            (std::vector<R>{{0, 5}, {2, 4}}));
}

TEST(ActivationRanges, MergeRangeArraysByPositionWithFirstBounds) {
  ActivationRangeRow a{0, 2, {{0, 1}, {-1, 0}, {0, 0}}};
  ActivationRangeRow b{5, 7, {{-3, 0}, {0, 4}, {0, 0}}};
  EXPECT_EQ(mergeRangeArrays(std::vector<ActivationRangeRow>{a}), a);
  EXPECT_EQ(mergeRangeArrays(std::vector<ActivationRangeRow>{a, b}),
            (ActivationRangeRow{0, 2, {{-3, 1}, {-1, 4}, {0, 0}}}));
  EXPECT_THROW(mergeRangeArrays(std::vector<ActivationRangeRow>{}), Error);
  // A shorter later array would leave positions without a value.
  EXPECT_THROW(mergeRangeArrays(std::vector<ActivationRangeRow>{a, ActivationRangeRow{0, 0, {{0, 0}}}}), Error);
}

TEST(ActivationRanges, TableRecordsAroundZeroAndCoversEmptyKeys) {
  auto t = newActivationRangeTable(1, 3, 2);
  // Three keys times patterns 0 to 2 make 9 entries. Each starts at {0, 0}, so recording only 3
  // gives {0, 3}, not {3, 3}.
  EXPECT_EQ(t.entryCount(), 9u);
  for (int step = 0; step < 3; ++step) {
    t.record(1, 0, 3);
    t.record(3, 2, step == 1 ? -2 : 0);
  }
  auto r = freezeActivationRanges(t);
  EXPECT_EQ(r.bounds(), (std::pair<int32_t, int32_t>{1, 3}));
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r.at(1), (ActivationRangeRow{0, 2, {{0, 3}, {0, 0}, {0, 0}}}));
  EXPECT_EQ(r.at(2), (ActivationRangeRow{0, 2, {{0, 0}, {0, 0}, {0, 0}}}));
  EXPECT_EQ(r.at(3), (ActivationRangeRow{0, 2, {{0, 0}, {0, 0}, {-2, 0}}}));
  EXPECT_THROW(t.record(4, 0, 1), Error);
  EXPECT_THROW(t.record(1, 3, 1), Error);
  EXPECT_THROW(t.record(1, -1, 1), Error);
  // Freezing copies: later records do not show.
  t.record(2, 1, 9);
  EXPECT_EQ(r.at(2).at(1), (R{0, 0}));
}

TEST(ActivationRanges, DegenerateAndHugeTables) {
  // Reversed keys give no rows, whereas a highest pattern of -1 gives a row per key with nothing
  // in it.
  EXPECT_EQ(newActivationRangeTable(3, 1, 4).entryCount(), 0u);
  EXPECT_TRUE(freezeActivationRanges(newActivationRangeTable(3, 1, 4)).elements.empty());
  auto noPatterns = freezeActivationRanges(newActivationRangeTable(0, 1, -1));
  ASSERT_EQ(noPatterns.size(), 2u);
  EXPECT_TRUE(noPatterns.at(0).elements.empty());
  // A vertex span from a colony read from text must not exhaust memory.
  EXPECT_THROW(newActivationRangeTable(INT32_MIN, INT32_MAX, 63), Error);
  // One key with 2^31 patterns is refused too; that count already exceeds int32_t.
  EXPECT_THROW(newActivationRangeTable(0, 0, INT32_MAX), Error);
}

}  // namespace
}  // namespace kestrova
