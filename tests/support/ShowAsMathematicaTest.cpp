/*
 * Checks the text that values take when written as Mathematica input: numbers, lists, rules and
 * bare symbols. Containers write their elements through the same function, so nesting and types
 * with their own form combine freely. Symbol is also taken through show and readM, where it is an
 * ordinary constructor with a string argument.
 */
#include "support/ShowAsMathematica.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace kestrova {
namespace {

struct Point {
  int x;
};
// A type with a Mathematica form of its own.
void appendMathematica(const Point& p, std::string& out) {
  out += "pt[";
  out += showAsMathematica(p.x);
  out += ']';
}

TEST(ShowAsMathematica, Doubles) {
  struct Case {
    double x;
    const char* text;
  };
  // Sizes from 0.001 up to below 100 are written plainly here. The others get a mantissa from 0.1
  // to below 1 and a power of ten: 1234.5 is 0.12345 * 10^4.
  const Case cases[] = {
      {0.5, "0.5"},        {12.5, "12.5"},   {99.5, "99.5"},           {100.0, "0.1*^3"},
      {10.0, "10.0"},      {1.0, "1.0"},     {0.0, "0.0"},             {0.001, "0.001"},
      {0.0001, "0.1*^-3"}, {123.0, "0.123*^3"}, {1234.5, "0.12345*^4"}, {-2.5, "-2.5"},
      {-100.0, "-0.1*^3"}, {-1500.0, "-0.15*^4"}, {-0.0, "-0.0"},      {1e23, "0.9999999999999999*^23"},
      {5e-324, "0.5*^-323"}, {0.01, "0.01"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
      {std::numeric_limits<double>::quiet_NaN(), "Indeterminate"},
  };
  for (const Case& c : cases) EXPECT_EQ(showAsMathematica(c.x), c.text) << c.text;
}

TEST(ShowAsMathematica, Containers) {
  EXPECT_EQ(showAsMathematica(std::vector<int>{}), "{}");
  EXPECT_EQ(showAsMathematica(std::map<int, bool>{}), "{}");
  EXPECT_EQ(showAsMathematica(std::vector<int>{1, 2, 3}), "{1, 2, 3}");
  EXPECT_EQ(showAsMathematica(std::vector<std::vector<int>>{{1}, {}}), "{{1}, {}}");
  // Entries come out in the map's key order, not in the order given.
  EXPECT_EQ(showAsMathematica(std::map<int, bool>{{2, true}, {1, false}}), "{1 -> False, 2 -> True}");
  EXPECT_EQ(showAsMathematica(std::map<std::int32_t, int>{{-5, 7}}), "{-5 -> 7}");
  EXPECT_EQ(showAsMathematica(std::make_tuple(1, true, std::vector<int>{2})), "{1, True, {2}}");
  EXPECT_EQ(showAsMathematica(std::make_pair(-1, 2.5)), "{-1, 2.5}");
  EXPECT_EQ(showAsMathematica(std::make_tuple(1, 2, 3, 4, Symbol{"a"})), "{1, 2, 3, 4, a}");
  EXPECT_EQ(showAsMathematica(std::vector<Point>{{1}, {-2}}), "{pt[1], pt[-2]}");
  // Without a form of its own a value is written in its ordinary text form.
  EXPECT_EQ(showAsMathematica(std::string("a\"b")), R"("a\"b")");
}

TEST(ShowAsMathematica, Symbol) {
  const Symbol s{"x^2"};
  EXPECT_EQ(showAsMathematica(s), "x^2");
  EXPECT_EQ(show(s), R"(Symbol "x^2")");
  // At level 11 a constructor with an argument needs parentheses.
  EXPECT_EQ(showAt(11, s), R"((Symbol "x^2"))");
  EXPECT_EQ(readM<Symbol>(R"( (Symbol "x^2") )").value(), s);
  EXPECT_EQ(readM<std::vector<Symbol>>(show(std::vector<Symbol>{{"a\\b\n"}, {""}})).value(),
            (std::vector<Symbol>{{"a\\b\n"}, {""}}));
  // The name must be a quoted string, and the constructor's capital letter counts.
  EXPECT_FALSE(readM<Symbol>("Symbol x").ok());
  EXPECT_FALSE(readM<Symbol>(R"(symbol "x")").ok());
  EXPECT_TRUE(Symbol{"a"} < Symbol{"b"});
}

}  // namespace
}  // namespace kestrova
