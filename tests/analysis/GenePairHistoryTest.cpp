/*
 * Pins the text form, parsing and ordering of GenePairHistory values. show and showAt write a
 * value and readM reads it back into a result that may be a failure, so the round trips tie both
 * halves together. Printing has one fixed layout, while reading also accepts extra spaces and
 * parentheses.
 */
#include "analysis/GenePairHistory.h"

#include <gtest/gtest.h>

#include "support/Read.h"
#include "support/Show.h"

namespace kestrova {
namespace {

using H = GenePairHistory;

// showAt takes the precedence of the surrounding context: at 11 a value with fields gets outer
// parentheses, at 10 it does not. A negative field is wrapped too, as in (-3), but a negative
// number inside a pair stays bare, as in (-1,2).
TEST(GenePairHistory, TextForm) {
  EXPECT_EQ(show(H(BothPresent{12, 40, 96})), "BothPresent 12 40 96");
  EXPECT_EQ(show(H(BothPresent{12, -3, 96})), "BothPresent 12 (-3) 96");
  EXPECT_EQ(show(H(SeparateLineages{{{9, 0}, {8, 0}}, {{7, 3}}})), "SeparateLineages [(9,0),(8,0)] [(7,3)]");
  EXPECT_EQ(show(H(SeparateLineages{})), "SeparateLineages [] []");
  EXPECT_EQ(show(H(SeparateLineages{{{-1, 2}}, {}})), "SeparateLineages [(-1,2)] []");
  EXPECT_EQ(showAt(11, H(CommonAncestor{5, 0})), "(CommonAncestor 5 0)");
  EXPECT_EQ(showAt(10, H(BothPresent{1, 2, 3})), "BothPresent 1 2 3");
  EXPECT_EQ(showAt(11, H(BothPresent{1, 2, 3})), "(BothPresent 1 2 3)");
  EXPECT_EQ(show(std::vector<H>{BothPresent{3, 0, 1}, CommonAncestor{2, 0}}), "[BothPresent 3 0 1,CommonAncestor 2 0]");
  EXPECT_EQ(show(std::vector<H>{}), "[]");
}

TEST(GenePairHistory, Reads) {
  struct Case {
    const char* text;
    H expected;
  } cases[] = {
      {"BothPresent 1 2 3", BothPresent{1, 2, 3}},
      {"( BothPresent 1 2 3 )", BothPresent{1, 2, 3}},
      {"((BothPresent (1) 2 3))", BothPresent{1, 2, 3}},
      {"BothPresent 1 (-2) 3", BothPresent{1, -2, 3}},
      {"BothPresent 1 -2 3", BothPresent{1, -2, 3}},
      {"  CommonAncestor 0x10 0o7\n", CommonAncestor{16, 7}},
      {"SeparateLineages [(-1,2)] []", SeparateLineages{{{-1, 2}}, {}}},
      {"SeparateLineages ([ ((5 , 0)) ,(4,(1))]) [ ]", SeparateLineages{{{5, 0}, {4, 1}}, {}}},
  };
  for (const auto& c : cases) {
    const ReadResult<H> r = readM<H>(c.text);
    // This has to stop the test on failure, because the next line takes the value out of the
    // result.
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(r.value(), c.expected) << c.text;
  }
  const auto list = readM<std::vector<H>>(" [ BothPresent 3 0 1 , CommonAncestor 2 0 ] ");
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list.value(), (std::vector<H>{BothPresent{3, 0, 1}, CommonAncestor{2, 0}}));
}

TEST(GenePairHistory, Rejects) {
  // The parentheses balance around a valid value, so the depth alone must cause the refusal; two
  // levels are accepted in Reads.
  const std::string deep = std::string(5000, '(') + "BothPresent 1 2 3" + std::string(5000, ')');
  // Each text must fail in both the single-value and the list reader. The trailing comma, for
  // example, is a case for the list reader.
  for (const std::string& text :
       {std::string("BothPresent 1 2"), std::string("BothPresent1 2 3"), std::string("SeparateLineages [1,2] []"),
        std::string("BothPresent 1 2 3 4"), std::string("CommonAncestor 1 2)"), std::string(""),
        std::string("bothPresent 1 2 3"), std::string("SeparateLineages [(1,2,3)] []"),
        std::string("[BothPresent 1 2 3,]"), deep})
    EXPECT_FALSE(readM<H>(text).ok() || readM<std::vector<H>>(text).ok()) << text.substr(0, 60);
}

TEST(GenePairHistory, RoundTrips) {
  // INT32_MIN is the hard value to read: its digits without the sign exceed INT32_MAX.
  const std::vector<H> values = {BothPresent{0, 0, 0}, BothPresent{INT32_MIN, -1, INT32_MAX},
                                 SeparateLineages{}, SeparateLineages{{{-7, -8}}, {{1, 2}, {3, -4}}},
                                 CommonAncestor{-5, 9}};
  for (const H& v : values) {
    EXPECT_EQ(readM<H>(show(v)).value(), v) << show(v);
    EXPECT_EQ(readM<H>(showAt(11, v)).value(), v) << show(v);
  }
  EXPECT_EQ(readM<std::vector<H>>(show(values)).value(), values);
}

// The alternative decides first, then the fields from left to right. Lists compare element by
// element before length, so [(5,0),(4,0)] comes before the shorter [(5,1)].
TEST(GenePairHistory, Order) {
  // Each value is less than the next.
  const std::vector<H> ascending = {
      BothPresent{-1, 9, 9},
      BothPresent{1, 0, 5},
      BothPresent{1, 2, -3},
      SeparateLineages{},
      SeparateLineages{{}, {{1, 1}}},
      SeparateLineages{{{5, 0}}, {{9, 9}}},
      SeparateLineages{{{5, 0}, {4, 0}}, {}},
      SeparateLineages{{{5, 1}}, {}},
      CommonAncestor{-3, 100},
      CommonAncestor{0, 0},
  };
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    EXPECT_LT(ascending[i], ascending[i + 1]) << show(ascending[i]) << " < " << show(ascending[i + 1]);
    EXPECT_EQ(maxGenePairHistory(ascending[i], ascending[i + 1]), ascending[i + 1]);
    EXPECT_EQ(minGenePairHistory(ascending[i + 1], ascending[i]), ascending[i]);
  }
  EXPECT_NE(H(SeparateLineages{{{1, 2}}, {}}), H(SeparateLineages{{}, {{1, 2}}}));
  // Equal values: max gives the second, min the first (told apart by address).
  const H a = CommonAncestor{1, 1}, b = CommonAncestor{1, 1};
  // Taking the address works because both functions return a reference to an argument, not a copy.
  EXPECT_EQ(&maxGenePairHistory(a, b), &b);
  EXPECT_EQ(&minGenePairHistory(a, b), &a);
}

}  // namespace
}  // namespace kestrova
