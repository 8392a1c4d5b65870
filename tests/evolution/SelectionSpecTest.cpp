/*
 * Checks the arithmetic, text form and ordering of selection specs. Printing and parsing share one
 * sample value and its text, so the two tests together show that printed text reads back as the
 * same value. The reader is looser than the printer about spacing and parentheses, but as strict
 * about the names and order of fields.
 */
#include <gtest/gtest.h>

#include "evolution/SelectionSpec.h"
#include "support/Read.h"
#include "support/Show.h"

namespace kestrova {
namespace {

const SelectionSpec copy21w{{{100, 200}, {500, 100}}, 200};
// The exact text of copy21w; the two must be changed together. List elements are separated by a
// bare comma, fields by a comma and a space.
const char* const copy21wText =
    "SelectionSpec {selectFromBlocks = [SelectFromBlock {numToBreed = 100, numOffspring = 200},"
    "SelectFromBlock {numToBreed = 500, numOffspring = 100}], numToKeep = 200}";

TEST(SelectionSpec, ResultingPopulationSize) {
  EXPECT_EQ(resultingPopulationSize(SelectionSpec{{}, 200}), 200);
  EXPECT_EQ(resultingPopulationSize(copy21w), 500);
  // The size is numToKeep plus each numOffspring; numToBreed does not enter. A negative count is
  // not clamped: 200 + 30 - 50 = 180.
  EXPECT_EQ(resultingPopulationSize(SelectionSpec{{{10, 30}, {10, -50}}, 200}), 180);
}

TEST(SelectionSpec, PrintsExactly) {
  EXPECT_EQ(show(copy21w), copy21wText);
  EXPECT_EQ(show(SelectionSpec{}), "SelectionSpec {selectFromBlocks = [], numToKeep = 0}");
  EXPECT_EQ(show(SelectFromBlock{-5, 3}), "SelectFromBlock {numToBreed = -5, numOffspring = 3}");
  // As an argument the record is put in parentheses; at precedence 10 it is still printed bare.
  EXPECT_EQ(showAt(kPrecArg, SelectFromBlock{1, 2}), "(SelectFromBlock {numToBreed = 1, numOffspring = 2})");
  EXPECT_EQ(showAt(10, SelectFromBlock{1, 2}), "SelectFromBlock {numToBreed = 1, numOffspring = 2}");
  EXPECT_EQ(show(std::vector<SelectFromBlock>{{1, 2}, {3, 4}}),
            "[SelectFromBlock {numToBreed = 1, numOffspring = 2},SelectFromBlock {numToBreed = 3, numOffspring = 4}]");
}

TEST(SelectionSpec, ParsesBack) {
  const std::string texts[] = {
      copy21wText,
      "SelectionSpec {  selectFromBlocks=[ SelectFromBlock{ numToBreed =100 ,numOffspring= 200} , "
      "SelectFromBlock {numToBreed = 500, numOffspring = 100} ] , numToKeep =\n200 }",
      std::string("((") + copy21wText + "))",
      "SelectionSpec {selectFromBlocks = ([(SelectFromBlock {numToBreed = (100), numOffspring = 200}),"
      "SelectFromBlock {numToBreed = 500, numOffspring = 100}]), numToKeep = (200)}",
  };
  // White space, line breaks and extra parentheses around records, lists or numbers must not
  // change the value read.
  for (const auto& t : texts) {
    auto r = readM<SelectionSpec>(t);
    ASSERT_TRUE(r.ok()) << t;
    EXPECT_EQ(r.value(), copy21w) << t;
  }
  EXPECT_EQ(readM<SelectFromBlock>("SelectFromBlock {numToBreed = -5, numOffspring = 0}").value(),
            (SelectFromBlock{-5, 0}));
  EXPECT_EQ(readM<std::vector<SelectFromBlock>>("[]").value(), std::vector<SelectFromBlock>{});
}

TEST(SelectionSpec, RejectsMalformedText) {
  const char* const bad[] = {
      "SelectFromBlock {numOffspring = 200, numToBreed = 100}",
      "SelectFromBlock {numToBreed = 100}",
      "SelectFromBlock {numToBreed = 100, numOffspring = 200, numOffspring = 200}",
      "SelectFromBlock {numToBred = 100, numOffspring = 200}",
      "SelectFromBlock {numToBreed = 100; numOffspring = 200}",
      "SelectFromBlock {numToBreed = 1.5, numOffspring = 200}",
      "SelectFromBlock numToBreed = 100, numOffspring = 200",
      "SelectionSpec {numToKeep = 200, selectFromBlocks = []}",
      "SelectionSpec {selectFromBlocks = [,], numToKeep = 200}",
      "SelectionSpec {selectFromBlocks = [], numToKeep = 200} x",
  };
  // Each text is tried as both types, though only the type it names tests the flaw in it; the
  // other already fails on the record's name.
  for (const char* t : bad) {
    EXPECT_FALSE(readM<SelectFromBlock>(t).ok()) << t;
    EXPECT_FALSE(readM<SelectionSpec>(t).ok()) << t;
  }
}

TEST(SelectionSpec, Order) {
  EXPECT_LT((SelectFromBlock{1, 5}), (SelectFromBlock{2, 0}));
  EXPECT_LT((SelectFromBlock{-1, 5}), (SelectFromBlock{0, 0}));
  // Blocks are compared before numToKeep, so an empty list comes first even with 500 against 0. In
  // the next line a list that is the start of a longer one is the smaller.
  EXPECT_LT((SelectionSpec{{}, 500}), (SelectionSpec{{{0, 0}}, 0}));
  EXPECT_LT((SelectionSpec{{{1, 1}}, 9}), (SelectionSpec{{{1, 1}, {0, 0}}, 0}));
  EXPECT_LT((SelectionSpec{{{1, 1}}, 1}), (SelectionSpec{{{1, 1}}, 2}));
  EXPECT_NE((SelectionSpec{{{1, 1}}, 1}), (SelectionSpec{{{1, 2}}, 1}));
  const SelectFromBlock a{3, 3}, b{3, 3};
  // Addresses are compared because the values are equal: on a tie the minimum is the first
  // argument and the maximum the second, whereas std::max would return the first.
  EXPECT_EQ(&minBlock(a, b), &a);
  EXPECT_EQ(&maxBlock(a, b), &b);
  const SelectionSpec s{{}, 1}, t{{}, 0};
  EXPECT_EQ(&minSelectionSpec(s, t), &t);
  EXPECT_EQ(&maxSelectionSpec(s, t), &s);
}

}  // namespace
}  // namespace kestrova
