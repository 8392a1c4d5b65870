/*
 * Checks the reader that turns Haskell-style text back into values, and that it undoes what show
 * writes. The small types at the top each supply a showsPrec and a readBare, which the generic
 * code calls with a precedence level when they stand inside lists, optionals or other records.
 * readM wants the whole text to be one value and reports failure as a result, while readFront
 * hands back the unread rest. The tests go from integer lists through nesting limits, records and
 * containers to arrays and exact doubles.
 */
#include "support/Read.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/DoubleText.h"
#include "support/Error.h"
#include "support/Show.h"

namespace kestrova {
namespace {

// Stand-ins for the system's types, written the way later subsystems write
// theirs: a record, a positional constructor, an enumeration, alternatives.
struct Spec {
  std::int32_t nThresholdBits = 0;
  std::int32_t nPatternBits = 0;
  bool operator==(const Spec&) const = default;
};
void showsPrec(int d, const Spec& s, std::string& out) {
  showRecord(d, out, "GeneSpec", named("nThresholdBits", s.nThresholdBits), named("nPatternBits", s.nPatternBits));
}
// Names and order must match showsPrec above, because a record with its fields reordered, missing
// or renamed is refused.
bool readBare(Parser& p, int d, Spec& s) {
  return readRecord(p, d, "GeneSpec", named("nThresholdBits", s.nThresholdBits),
                    named("nPatternBits", s.nPatternBits));
}

struct Code {
  std::int32_t k = 0;
  bool operator==(const Code&) const = default;
};
void showsPrec(int d, const Code& c, std::string& out) { showConstructor(d, out, "MajorityCode", c.k); }
// The field has no name here, only a position. A negative argument is accepted both bare and in
// parentheses.
bool readBare(Parser& p, int d, Code& c) { return readConstructor(p, d, "MajorityCode", c.k); }

struct Genome {
  Code redundancySpec;
  Spec geneSpec;
  bool operator==(const Genome&) const = default;
};
void showsPrec(int d, const Genome& g, std::string& out) {
  showRecord(d, out, "GenomeSpec", named("redundancySpec", g.redundancySpec), named("geneSpec", g.geneSpec));
}
bool readBare(Parser& p, int d, Genome& g) {
  return readRecord(p, d, "GenomeSpec", named("redundancySpec", g.redundancySpec), named("geneSpec", g.geneSpec));
}

enum class Kind { NoCrossover, SinglePointKeepTail };
// Indexed by the enumerator's value, so the order must follow Kind.
const char* const kKindNames[] = {"NoCrossover", "SinglePointKeepTail"};
void showsPrec(int, Kind k, std::string& out) { out += kKindNames[static_cast<int>(k)]; }
bool readBare(Parser& p, int, Kind& k) {
  // The result is the position in the list passed in, negative when no name matches. It is cast
  // straight to Kind, so this list must keep the enumerators' order too.
  const int i = p.identifierOf({kKindNames[0], kKindNames[1]});
  if (i < 0) return false;
  k = static_cast<Kind>(i);
  return true;
}

// duplicate picks the constructor. count is written only for Duplicate, so a ToggleBit must keep
// it at 0 to compare equal after being read back.
struct Mutation {
  bool duplicate = false;
  std::int32_t index = 0;
  std::int32_t count = 0;
  bool operator==(const Mutation&) const = default;
};
void showsPrec(int d, const Mutation& m, std::string& out) {
  if (m.duplicate) {
    showRecord(d, out, "Duplicate", named("mutationIndex", m.index), named("mutationCount", m.count));
  } else {
    showRecord(d, out, "ToggleBit", named("mutationIndex", m.index));
  }
}
bool readBare(Parser& p, int d, Mutation& m) {
  // Clearing first keeps an old count from surviving in a ToggleBit. The second attempt relies on
  // the failed first one leaving the parser where it began.
  m = Mutation{};
  if (readRecord(p, d, "ToggleBit", named("mutationIndex", m.index))) return true;
  m.duplicate = true;
  return readRecord(p, d, "Duplicate", named("mutationIndex", m.index), named("mutationCount", m.count));
}

using IntPair = std::pair<int, int>;
using Nested2 = std::pair<IntPair, int>;
using Nested3 = std::pair<Nested2, int>;
using IntMap = std::map<int, int>;

// Reads at a chosen precedence level, which readM does not offer, and accepts nothing but white
// space after the value.
template <class T>
std::optional<T> readAtLevel(int d, std::string_view text) {
  auto r = readFront<T>(d, text);
  if (!r || skipWhiteSpace(r->rest, 0) != r->rest.size()) return std::nullopt;
  return r->value;
}

TEST(ReadM, TraceInputs) {
  using Ints = std::vector<std::int32_t>;
  struct Case {
    const char* text;
    std::optional<Ints> value;
  };
  // An empty optional marks a text that must be refused. Integers wrap to 32 bits: 4294967301 is
  // 2^32 + 5 and reads as 5, and -4294967295 reads as 1. A minus sign may be followed by spaces
  // but not by a parenthesis.
  const Case cases[] = {
      {" [1,2] ", Ints{1, 2}},
      {"[1,0,1]", Ints{1, 0, 1}},
      {"[]", Ints{}},
      {" [ \t] ", Ints{}},
      {"\n( [ 1 , ( 2 ) , ((-3)) , - 4 ] )\r\n", Ints{1, 2, -3, -4}},
      {"[0x10,0X1f,0o17,0O7,007]", Ints{16, 31, 15, 7, 7}},
      {"[2147483648,4294967301,-2147483648,-4294967295]", Ints{INT32_MIN, 5, INT32_MIN, 1}},
      {"[1,2] x", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"1,2", std::nullopt},
      {"[1,,2]", std::nullopt},
      {"[,1]", std::nullopt},
      {"[1,]", std::nullopt},
      {"[1.5]", std::nullopt},
      {"[1e3]", std::nullopt},
      {"[1.]", std::nullopt},
      {"[+3]", std::nullopt},
      {"[-(3)]", std::nullopt},
      {"[--3]", std::nullopt},
      {"[1]]", std::nullopt},
      {"([1]", std::nullopt},
      {"[\"1\"]", std::nullopt},
  };
  for (const Case& c : cases) {
    const ReadResult<Ints> r = readM<Ints>(c.text);
    if (c.value) {
      // Stops here on failure, since value() throws when there is no reading.
      ASSERT_TRUE(r.ok()) << c.text;
      EXPECT_EQ(r.value(), *c.value) << c.text;
    } else {
      EXPECT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error(), "readM: no parse") << c.text;
    }
  }
  // Only the low 32 bits count: 99999999999999999999999 mod 2^32 is
  // 4135583743, which as a signed value is -159383553.
  EXPECT_EQ(readM<Ints>("[99999999999999999999999]").value(), Ints{-159383553});
}

TEST(ReadM, FailureTextsAndThrowingAccess) {
  const ReadResult<int> bad = readM<int>("x");
  EXPECT_EQ(bad.error(), "readM: no parse");
  try {
    (void)bad.value();
    FAIL() << "no exception";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "readM: no parse");
  }
  // Exactly one candidate gives a value. None and several are told apart by their error texts.
  EXPECT_EQ(chooseReading<int>({1, 2}).error(), "readM: ambiguous parse");
  EXPECT_EQ(chooseReading<int>({}).error(), "readM: no parse");
  EXPECT_EQ(chooseReading<int>({7}).value(), 7);
  EXPECT_TRUE(readM<int>(" 7 ").ok());
  EXPECT_TRUE(readM<int>(" 7 ").error().empty());
}

TEST(ReadM, DeepNestingFailsCleanly) {
  // These openers nest parentheses, lists and pairs 100000 deep. Nothing closes them, so no
  // reading exists; what matters is that the call returns the usual error instead of running out
  // of stack.
  for (const char* open : {"(", "[", "(1,"}) {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += open;
    text += "1";
    EXPECT_EQ(readM<std::vector<std::int32_t>>(text).error(), "readM: no parse") << open;
    EXPECT_FALSE(readM<Nested2>(text).ok());
    EXPECT_FALSE(readM<Genome>(text).ok());
  }
  // Within the cap, redundant parentheses are fine.
  std::string text = std::string(900, '(') + "[1]" + std::string(900, ')');
  EXPECT_EQ(readM<std::vector<int>>(text).value(), std::vector<int>{1});
  // Nested tuples invite backtracking; the work budget bounds it.
  text = std::string(999, '(') + "1" + std::string(999, ')');
  // Each parenthesis could be plain grouping or the start of a pair at any of three levels, so the
  // attempts could multiply. The text holds no pair and must fail in any case, but soon.
  EXPECT_FALSE(readM<Nested3>(text).ok());
}

TEST(Read, RecordsAndConstructors) {
  // The three spellings differ in spacing, redundant parentheses and number base (0x4 is 4, 0o6 is
  // 6), and all must give this one value.
  const Genome g{{1}, {4, 6}};
  const char* forms[] = {
      "GenomeSpec {redundancySpec = MajorityCode 1, geneSpec = GeneSpec {nThresholdBits = 4, nPatternBits = 6}}",
      "GenomeSpec{redundancySpec=MajorityCode 1,geneSpec=GeneSpec{nThresholdBits=4,nPatternBits=6}}",
      "((GenomeSpec {redundancySpec = (MajorityCode (1)), geneSpec = (GeneSpec {nThresholdBits = 0x4, "
      "nPatternBits = 0o6})}))",
  };
  for (const char* f : forms) EXPECT_EQ(readM<Genome>(f).value(), g) << f;
  const char* refused[] = {
      "GeneSpec {nThresholdBits =-1, nPatternBits = 6}",    // "=-" is one symbol
      "GeneSpec {nPatternBits = 6, nThresholdBits = 4}",    // order
      "GeneSpec {nThresholdBits = 4}",                      // missing
      "GeneSpec {nThresholdBits = 4, nPatternBits = 6,}",   // comma before }
      "GeneSpec {nThresholdBits = 4, nPatternBits = 6, nPatternBits = 6}",
      "GeneSpec {nThresholdBits = 4, nBits = 6}",
      "GeneSpec 4 6",
      "GeneSpec1 {nThresholdBits = 4, nPatternBits = 6}",
      "GeneSpec {nThresholdBits' = 4, nPatternBits = 6}",
      "GeneSpec {nThresholdBits = 4.0, nPatternBits = 6}",
  };
  for (const char* f : refused) EXPECT_FALSE(readM<Spec>(f).ok()) << f;
  // A space between the equals sign and the minus makes them two symbols, so this reads where the
  // first refused text did not.
  EXPECT_EQ(readM<Spec>("GeneSpec {nThresholdBits = -1, nPatternBits = - 6}").value(), (Spec{-1, -6}));

  // Guards: a record reads bare up to 11, a positional constructor up to 10.
  const std::string spec = show(Spec{4, 6});
  EXPECT_TRUE(readAtLevel<Spec>(11, spec));
  EXPECT_FALSE(readAtLevel<Spec>(12, spec));
  EXPECT_TRUE(readAtLevel<Spec>(12, "(" + spec + ")"));
  EXPECT_TRUE(readAtLevel<Code>(10, "MajorityCode 1"));
  EXPECT_FALSE(readAtLevel<Code>(11, "MajorityCode 1"));
  EXPECT_TRUE(readAtLevel<Code>(11, "(MajorityCode 1)"));
  EXPECT_TRUE(readAtLevel<Kind>(11, "SinglePointKeepTail"));
  for (const char* k : {"MajorityCode -1", "MajorityCode (-1)", "MajorityCode ((-1))"}) {
    EXPECT_EQ(readM<Code>(k).value(), Code{-1}) << k;
  }
  // A missing argument and a left-over one both fail.
  EXPECT_FALSE(readM<Code>("MajorityCode").ok());
  EXPECT_FALSE(readM<Code>("MajorityCode 1 2").ok());

  // Alternatives: the constructor name decides.
  EXPECT_EQ(readM<std::vector<Mutation>>("[Duplicate {mutationIndex = 198, mutationCount = 66},ToggleBit "
                                         "{mutationIndex = 1000}]")
                .value(),
            (std::vector<Mutation>{{true, 198, 66}, {false, 1000, 0}}));
  // Neither alternative fits: ToggleBit has no second field, and Duplicate has another name.
  EXPECT_FALSE(readM<Mutation>("ToggleBit {mutationIndex = 1, mutationCount = 2}").ok());

  // The rest after a reading starts right after its last token.
  const auto r = readFront<Kind>(11, "NoCrossover  x");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->rest, "  x");
  // An identifier is taken whole, so a known name followed by more letters does not match.
  EXPECT_FALSE(readFront<Kind>(0, "NoCrossoverX"));
}

TEST(Read, ShownValuesReadBack) {
  const std::vector<Genome> genomes = {{{-1}, {4, 6}}, {{INT32_MIN}, {INT32_MAX, 0}}};
  EXPECT_EQ(readM<std::vector<Genome>>(show(genomes)).value(), genomes);
  using Mixed = std::vector<std::optional<std::pair<int, std::string>>>;
  // The string puts characters after escapes that could be taken for part of them. In
  // Haskell-style text, byte 14 is named SO, and SO followed by H looks like SOH; the arrow is
  // decimal 8593 and is followed by the digit 1.
  const Mixed mixed = {std::nullopt, std::make_pair(-3, std::string("a\"\x0eH\u2191" "1\n"))};
  EXPECT_EQ(readM<Mixed>(show(mixed)).value(), mixed);
  using ListMap = std::map<int, std::vector<int>>;
  const ListMap m = {{0, {1}}, {1, {}}, {-2, {-3}}};
  EXPECT_EQ(readM<ListMap>(show(m)).value(), m);
  // For a repeated key the later entry wins.
  EXPECT_EQ(readM<ListMap>("(fromList [(1,[]),(1,[5])])").value(), (ListMap{{1, {5}}}));
  // fromList counts as a constructor with an argument, so at level 11 it needs parentheses.
  EXPECT_FALSE(readAtLevel<IntMap>(11, "fromList []"));
  const std::set<int> s = {3, -1};
  EXPECT_EQ(readM<std::set<int>>(show(s)).value(), s);
  using Tuple = std::tuple<int, bool, std::vector<double>, char>;
  const Tuple t{1, true, {0.5, -2.0}, '\''};
  EXPECT_EQ(readM<Tuple>(show(t)).value(), t);
  const std::vector<Mutation> ms = {{true, 198, 66}, {false, -1, 0}};
  EXPECT_EQ(readM<std::vector<Mutation>>(show(ms)).value(), ms);
  const std::vector<Kind> ks = {Kind::NoCrossover, Kind::SinglePointKeepTail};
  EXPECT_EQ(readM<std::vector<Kind>>(show(ks)).value(), ks);
  EXPECT_EQ(readM<std::optional<std::optional<int>>>("Just (Just (-1))").value(), std::optional<std::optional<int>>(-1));
  // The inner Just takes an argument itself and so must be parenthesised.
  EXPECT_FALSE(readM<std::optional<std::optional<int>>>("Just Just 1").ok());
  EXPECT_EQ(readM<IntPair>("((1,2))").value(), std::make_pair(1, 2));
  EXPECT_EQ(readM<std::uint32_t>("4294967295").value(), 4294967295u);
  EXPECT_EQ(readM<std::int64_t>("-9223372036854775808").value(), INT64_MIN);
  EXPECT_EQ(readM<bool>("(True)").value(), true);
  EXPECT_EQ(readM<char32_t>("'\\8594'").value(), U'\u2192');
  // 256 does not fit in an 8-bit char, and is refused rather than wrapped as the integers are.
  EXPECT_FALSE(readM<char>("'\\256'").ok());
}

TEST(Read, Arrays) {
  struct Words {
    std::int32_t lo = 0, hi = 0;
    std::vector<std::uint32_t> words;
  };
  const auto readWords = [](std::string_view text) -> std::optional<Words> {
    Words w;
    Parser p(text);
    // readBy wraps the lambda so that readAt can call it like any other reader. It fills w through
    // references, and w is returned only once the whole text has been read.
    auto reader = readBy([&](Parser& q, int d) { return readArray(q, d, w.lo, w.hi, w.words); });
    if (!readAt(p, 0, reader) || !p.atEnd()) return std::nullopt;
    return w;
  };
  std::string shown;
  showArray(0, shown, 0, 2, std::vector<std::uint32_t>{16515543, 459760, 0});
  const auto w = readWords(shown);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->words, (std::vector<std::uint32_t>{16515543, 459760, 0}));
  EXPECT_EQ(w->hi, 2);
  // The pairs may come in any order, but the words are stored by index: index 5 holds 2 and index
  // 6 holds 1, giving {2, 1}.
  const auto moved = readWords("(array (5,6) [(6,1),(5,2)])");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->lo, 5);
  EXPECT_EQ(moved->words, (std::vector<std::uint32_t>{2, 1}));
  // An upper bound just below the lower one means an empty array.
  EXPECT_TRUE(readWords("array (0,-1) []"));
  // Each index within the bounds must appear exactly once. These miss one, repeat one, go outside,
  // claim 2^31 elements with one pair given, carry extra text, or lack the list.
  for (const char* bad : {"array (0,2) [(0,1),(1,1)]", "array (0,1) [(0,1),(0,1)]", "array (0,1) [(0,1),(2,1)]",
                          "array (0,2147483647) [(0,1)]", "array (0,0) [(0,1)] x", "array (0,0)"}) {
    EXPECT_FALSE(readWords(bad)) << bad;
  }
}

TEST(Read, Doubles) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    double value;
  };
  // Decimal texts round to the nearest double. 3e-324 is nearer to the smallest positive double
  // than to zero, while 2e-324 is less than half of it and becomes 0. 9007199254740993 is 2^53 +
  // 1, a tie that goes to the even neighbour 2^53. Exponents too long for a machine integer still
  // end in infinity or zero.
  const Case cases[] = {
      {"0.25", 0.25},       {"5", 5.0},          {"-1.0e-2", -0.01},        {"1.5E7", 1.5e7},
      {"1e400", inf},       {"-1e400", -inf},    {"1e-400", 0.0},           {"0x10", 16.0},
      {"0o17", 15.0},       {"Infinity", inf},   {"- Infinity", -inf},      {"(-2.5)", -2.5},
      {"3e-324", 5e-324},   {"2e-324", 0.0},     {"1e99999999999999999999", inf},
      {"0.000000000000000000000000000000001e-999999999999", 0.0},
      {"0x1fffffffffffff1", 144115188075855856.0},  // 2^57 - 15 to the nearest double
      {"9007199254740993", 9007199254740992.0},
  };
  for (const Case& c : cases) {
    const ReadResult<double> r = readM<double>(c.text);
    ASSERT_TRUE(r.ok()) << c.text;
    // Bits are compared because == treats 0.0 and -0.0 as equal.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(r.value()), std::bit_cast<std::uint64_t>(c.value)) << c.text;
  }
  // NaN is unequal even to itself, so it cannot go in the table above.
  EXPECT_TRUE(std::isnan(readM<double>("NaN").value()));
  EXPECT_TRUE(std::signbit(readM<double>("-0.0").value()));
  for (const char* bad : {"1.", ".5", "+1", "nan", "1e", "- (1)"}) EXPECT_FALSE(readM<double>(bad).ok()) << bad;
  // Every double text reads back to the same double.
  for (double x : {0.1, 1e23, 5e-324, 1.7976931348623157e308, 2.2250738585072014e-308, 123456.789, -0.0,
                   9.999999999999999e-2, 1.0 / 3.0}) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(readM<double>(doubleText(x)).value()), std::bit_cast<std::uint64_t>(x))
        << doubleText(x);
  }
}

}  // namespace
}  // namespace kestrova
