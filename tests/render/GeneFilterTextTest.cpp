/*
 * Checks the text form of gene filters in both directions, along with their equality and operand
 * access. Each filter is shown, compared with the expected text, read back and compared with the
 * original, so showing and reading must agree. Malformed texts have to be refused by the reader.
 */
#include <gtest/gtest.h>

#include "RenderTestUtil.h"
#include "render/GeneFilter.h"
#include "support/Read.h"
#include "support/Show.h"

namespace kestrova {
namespace {

using F = GeneFilter;
using render_test::expectReadsBack;

TEST(GeneFilterText, TextFormsReadBack) {
  struct Case {
    GeneFilter filter;
    std::string text;
  };
  // A default-constructed filter is the constant true. Operands that take arguments of their own
  // need parentheses, bare names do not, and a negative number is parenthesised like any compound
  // operand.
  const Case cases[] = {
      {F(), "GFConst True"},
      {F::GFConst(false), "GFConst False"},
      {F::GFAnd(F::GFAnd(F::GeneActive(), F::GFConst(true)), F::GFOr(F::SwitchPatternIs(5), F::GFConst(false))),
       "GFAnd (GFAnd GeneActive (GFConst True)) (GFOr (SwitchPatternIs 5) (GFConst False))"},
      {F::GFNot(F::GFNot(F::GeneActive())), "GFNot (GFNot GeneActive)"},
      {F::GFOr(F::GeneInteresting(), F::PatternToActivateIs(0)), "GFOr GeneInteresting (PatternToActivateIs 0)"},
      {F::SwitchPatternIs(-3), "SwitchPatternIs (-3)"},
      {F::PatternToInhibitIs(63), "PatternToInhibitIs 63"},
      {F::GeneInteresting(), "GeneInteresting"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(c.filter), c.text);
    expectReadsBack<GeneFilter>(c.text);
    const auto back = readM<GeneFilter>(c.text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), c.filter) << c.text;
  }
  // At precedence 11, that of a function's argument, a bare name stays as it is and an applied
  // form gains parentheses. List elements below are shown without them.
  EXPECT_EQ(showAt(11, F::GeneActive()), "GeneActive");
  EXPECT_EQ(showAt(11, F::GFConst(true)), "(GFConst True)");
  EXPECT_EQ(show(std::vector<F>{F::GFConst(true), F::GeneActive()}), "[GFConst True,GeneActive]");
}

TEST(GeneFilterText, Equality) {
  EXPECT_EQ(F::GFAnd(F::GeneActive(), F::GFConst(true)), F::GFAnd(F::GeneActive(), F::GFConst(true)));
  EXPECT_NE(F::GFAnd(F::GeneActive(), F::GFConst(true)), F::GFOr(F::GeneActive(), F::GFConst(true)));
  EXPECT_NE(F::GFAnd(F::GeneActive(), F::GFConst(true)), F::GFAnd(F::GeneActive(), F::GFConst(false)));
  EXPECT_NE(F::SwitchPatternIs(1), F::PatternToActivateIs(1));
  EXPECT_NE(F::SwitchPatternIs(1), F::SwitchPatternIs(2));
  EXPECT_NE(F::GFConst(true), F::GeneActive());
}

TEST(GeneFilterText, ReadingRefusesOtherTexts) {
  // In the second text GFConst True lacks its parentheses, so it would be two operands too many
  // for GFAnd to take one. Names are case-sensitive, and text left over after a complete filter is
  // an error.
  for (const char* text : {"GFAnd GeneActive", "GFAnd GeneActive GFConst True", "GFNot", "GFConst 1",
                           "SwitchPatternIs", "GeneActive GeneActive", "gfConst True"}) {
    EXPECT_FALSE(readM<GeneFilter>(text).ok()) << text;
  }
}

TEST(GeneFilterText, OperandsOfOtherFormsAreRefused) {
  EXPECT_THROW(F::GeneActive().first(), Error);
  // GFNot has a first operand but no second, and GeneActive has neither.
  EXPECT_THROW(F::GFNot(F::GeneActive()).second(), Error);
  EXPECT_EQ(F::GFNot(F::GeneActive()).first(), F::GeneActive());
}

}  // namespace
}  // namespace kestrova
