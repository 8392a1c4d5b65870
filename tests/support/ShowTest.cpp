/*
 * Checks the exact text that show and showAt build for numbers, strings, containers and user
 * types. The sample types below plug in through showsPrec overloads in their own namespace, which
 * append to a string by way of showRecord or showConstructor. A precedence travels down with the
 * value and decides the parentheses: a negative number is bare at 6 and wrapped at 7, while a
 * constructor with fields, or a record, is bare at 10 and wrapped at 11. Text is appended rather
 * than replaced, so a test that reuses one string clears it between calls.
 */
#include "support/Show.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace kestrova {
namespace {

// Small stand-ins for the system's types, written the way later subsystems
// write theirs.
struct Spec {
  std::int32_t nThresholdBits;
  std::int32_t nPatternBits;
};
// The precedence d is passed on untouched, since it decides only whether the whole record is
// wrapped. Fields are shown without regard to it, so a negative one stays bare, as in
// nThresholdBits = -1.
void showsPrec(int d, const Spec& s, std::string& out) {
  showRecord(d, out, "GeneSpec", named("nThresholdBits", s.nThresholdBits),
             named("nPatternBits", s.nPatternBits));
}

struct Code {
  std::int32_t k;
};
// Unlike a record field, a positional field gets parentheses of its own when negative: Code{-1}
// shown at 11 gives (MajorityCode (-1)).
void showsPrec(int d, const Code& c, std::string& out) { showConstructor(d, out, "MajorityCode", c.k); }

struct Genome {
  Code redundancySpec;
  Spec geneSpec;
};
void showsPrec(int d, const Genome& g, std::string& out) {
  showRecord(d, out, "GenomeSpec", named("redundancySpec", g.redundancySpec),
             named("geneSpec", g.geneSpec));
}

enum class Kind { NoCrossover, SinglePointKeepTail };
// A name without fields needs no parentheses in any position, so the incoming precedence is
// ignored and 0 is passed on.
void showsPrec(int, Kind k, std::string& out) {
  showConstructor(0, out, k == Kind::NoCrossover ? "NoCrossover" : "SinglePointKeepTail");
}

TEST(Show, Integers) {
  EXPECT_EQ(show(0), "0");
  EXPECT_EQ(show(-5), "-5");
  EXPECT_EQ(showAt(6, -5), "-5");
  EXPECT_EQ(showAt(7, -5), "(-5)");
  EXPECT_EQ(showAt(11, -5), "(-5)");
  EXPECT_EQ(showAt(11, 5), "5");
  // The smallest value of a signed type has no positive counterpart in that type, so printing by
  // negating first would overflow.
  EXPECT_EQ(show(INT32_MIN), "-2147483648");
  EXPECT_EQ(show(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(showAt(11, UINT32_MAX), "4294967295");
  // The 8-bit integers are usually character types underneath, yet they must print as numbers and
  // not as characters.
  EXPECT_EQ(show(std::uint8_t{200}), "200");
  EXPECT_EQ(show(std::int8_t{-128}), "-128");
  EXPECT_EQ(show(true), "True");
  EXPECT_EQ(showAt(11, false), "False");
}

TEST(Show, StringEscapes) {
  // The input is a std::string so that it can hold a NUL byte; the case with one passes its
  // length, 7, because a plain literal would end at the first NUL.
  struct Case {
    std::string text;
    const char* shown;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"it's ~", R"("it's ~")"},
      {"\x7f", R"("\DEL")"},
      {"\x0e" "H", R"("\SO\&H")"},
      {"\x0e" "I", R"("\SOI")"},
      {"\x0e", R"("\SO")"},
      {"\a\b\t\n\v\f\r", R"("\a\b\t\n\v\f\r")"},
      {std::string("\0\x01\x06\x0f\x10\x1b\x1f", 7), R"("\NUL\SOH\ACK\SI\DLE\ESC\US")"},
      {"\u04d25", R"("\1234\&5")"},
      {"\u04d2x", R"("\1234x")"},
      {"\u00e9", R"("\233")"},
      {"\u2191\u2265", R"("\8593\8805")"},
      {"\U0001F600", R"("\128512")"},
      {"\xff" "1", R"("\255\&1")"},  // a stray byte: its own value
  };
  for (const Case& c : cases) EXPECT_EQ(show(c.text), c.shown) << c.shown;
  EXPECT_EQ(show("abc"), R"("abc")");
  EXPECT_EQ(showAt(11, std::string("x")), R"("x")");
}

TEST(Show, CharLiterals) {
  EXPECT_EQ(show('a'), "'a'");
  // Only the delimiter in use is escaped: a single quote here but not in a string, and a double
  // quote the other way round.
  EXPECT_EQ(show('\''), R"('\'')");
  EXPECT_EQ(show('"'), R"('"')");
  EXPECT_EQ(show('\n'), R"('\n')");
  EXPECT_EQ(show(U'\u2192'), R"('\8594')");
  EXPECT_EQ(show('\x0e'), R"('\SO')");
}

TEST(Show, ListsTuplesOptionals) {
  EXPECT_EQ(show(std::vector<int>{}), "[]");
  EXPECT_EQ(show(std::vector<int>{1, -2, 3}), "[1,-2,3]");
  // Brackets already separate the elements, so the outer 11 does not reach them and -1 stays bare.
  EXPECT_EQ(showAt(11, std::vector<int>{-1}), "[-1]");
  EXPECT_EQ(show(std::vector<std::vector<int>>{{1}, {}}), "[[1],[]]");
  EXPECT_EQ(show(std::make_pair(-1, std::string("a"))), R"((-1,"a"))");
  EXPECT_EQ(showAt(11, std::make_tuple(1, true, std::vector<int>{2})), "(1,True,[2])");
  EXPECT_EQ(show(std::optional<int>{}), "Nothing");
  EXPECT_EQ(showAt(11, std::optional<int>{}), "Nothing");
  EXPECT_EQ(show(std::optional<int>{-3}), "Just (-3)");
  EXPECT_EQ(showAt(11, std::optional<int>{3}), "(Just 3)");
  EXPECT_EQ(show(std::vector<std::optional<int>>{3}), "[Just 3]");
}

TEST(Show, MapsAndSets) {
  // The keys are given out of order on purpose: the expected text follows the map's key order.
  std::map<int, std::vector<int>> m{{1, {}}, {0, {1}}};
  EXPECT_EQ(show(m), "fromList [(0,[1]),(1,[])]");
  EXPECT_EQ(showAt(10, std::map<int, int>{}), "fromList []");
  EXPECT_EQ(showAt(11, std::map<int, int>{{-1, 2}}), "(fromList [(-1,2)])");
  EXPECT_EQ(show(std::set<int>{3, -1}), "fromList [-1,3]");
}

TEST(Show, ConstructorsAndRecords) {
  const Spec s{4, 6};
  EXPECT_EQ(show(s), "GeneSpec {nThresholdBits = 4, nPatternBits = 6}");
  EXPECT_EQ(showAt(10, s), "GeneSpec {nThresholdBits = 4, nPatternBits = 6}");
  EXPECT_EQ(showAt(11, s), "(GeneSpec {nThresholdBits = 4, nPatternBits = 6})");
  EXPECT_EQ(show(Spec{-1, 0}), "GeneSpec {nThresholdBits = -1, nPatternBits = 0}");
  EXPECT_EQ(show(Code{1}), "MajorityCode 1");
  EXPECT_EQ(show(Code{-1}), "MajorityCode (-1)");
  EXPECT_EQ(showAt(11, Code{-1}), "(MajorityCode (-1))");
  EXPECT_EQ(show(Genome{{-1}, {4, 6}}),
            "GenomeSpec {redundancySpec = MajorityCode (-1), geneSpec = GeneSpec {nThresholdBits = 4, "
            "nPatternBits = 6}}");
  EXPECT_EQ(showAt(11, Kind::NoCrossover), "NoCrossover");
  EXPECT_EQ(show(std::vector<Kind>{Kind::NoCrossover, Kind::SinglePointKeepTail}),
            "[NoCrossover,SinglePointKeepTail]");
  // A record and a constructor standing as positional fields are wrapped;
  // as elements and tuple components they are not.
  std::string out;
  showConstructor(0, out, "Wrap", s, Code{2}, Kind::NoCrossover, std::vector<Code>{{3}});
  EXPECT_EQ(out,
            "Wrap (GeneSpec {nThresholdBits = 4, nPatternBits = 6}) (MajorityCode 2) NoCrossover "
            "[MajorityCode 3]");
  // The same type appears bare as a tuple component and wrapped as the argument of Just.
  EXPECT_EQ(show(std::make_pair(Code{1}, std::optional<Code>{Code{2}})), "(MajorityCode 1,Just (MajorityCode 2))");
  // Either-values are positional constructors.
  out.clear();
  showConstructor(11, out, "Right", std::make_pair(2, 5));
  EXPECT_EQ(out, "(Right (2,5))");
}

TEST(Show, ShownByAndArrays) {
  std::string out;
  showConstructor(11, out, "Frozen", shownBy([](int, std::string& o) { o += "0x0000abcd"; }));
  EXPECT_EQ(out, "(Frozen 0x0000abcd)");
  out.clear();
  // The callback hands its d to showArray, which is how the array comes out wrapped as a field;
  // the direct call with 0 further down leaves it bare.
  showConstructor(0, out, "WordBlock", shownBy([](int d, std::string& o) {
                    showArray(d, o, 0, 2, std::vector<std::uint32_t>{16515543, 459760, 0});
                  }));
  EXPECT_EQ(out, "WordBlock (array (0,2) [(0,16515543),(1,459760),(2,0)])");
  out.clear();
  // An empty array has an upper bound one below its lower bound.
  showArray(0, out, 0, -1, std::vector<int>{});
  EXPECT_EQ(out, "array (0,-1) []");
}

}  // namespace
}  // namespace kestrova
