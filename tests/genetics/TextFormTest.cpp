/*
 * Pins the text form of the genome, mutation and crossover types: what show and showAt print, and
 * what readFront accepts. Printing and reading both take a precedence, which decides whether
 * parentheses are added or demanded. The tests first fix the printed strings, then read printed
 * values back, then probe the reader with text that show would not produce, such as odd spacing,
 * other number notations, misplaced commas and wrong field orders. A read succeeds on a prefix and
 * returns the rest, so tests that want a complete read must also look at what is left over.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "genetics/Genome.h"
#include "genetics/Mutation.h"
#include "support/Read.h"
#include "support/Show.h"

namespace kestrova {
namespace {

using M = Mutation;
using C = CrossoverSpec;

const GenomeSpec standardGenome{MajorityCode{1}, GeneSpec{4, 6}};
const MutationSpec standardMutation{66, 0.005, 0.001, 0.001};

// Reads a T at precedence d from the front of the text: the value and the
// rest, or nothing.
template <class T>
std::optional<std::pair<T, std::string>> readAtText(int d, std::string_view text) {
  // The rest is returned as an owned string, so it stays valid after the text passed in is gone.
  auto r = readFront<T>(d, text);
  if (!r) return std::nullopt;
  return std::make_pair(r->value, std::string(r->rest));
}

template <class T>
void expectReadsBack(const T& value, const std::string& text) {
  for (const std::string& t : {text, "(" + text + ")", " ( ( " + text + " ) ) "}) {
    auto r = readAtText<T>(0, t);
    ASSERT_TRUE(r.has_value()) << t;
    EXPECT_EQ(show(r->first), show(value)) << t;
    EXPECT_EQ(r->second.find_first_not_of(' '), std::string::npos) << t;
  }
}

TEST(TextForm, PrintedForms) {
  EXPECT_EQ(show(Gene{12, 3, 40, 7}),
            "Gene {switchPattern = 12, switchThreshold = 3, patternToActivate = 40, "
            "patternToInhibit = 7}");
  // At precedence 11 a record gets parentheses, as does a constructor with an argument; a bare
  // name such as NoCrossover does not.
  EXPECT_EQ(showAt(11, Gene{12, 3, 40, 7}),
            "(Gene {switchPattern = 12, switchThreshold = 3, patternToActivate = 40, "
            "patternToInhibit = 7})");
  EXPECT_EQ(show(GeneSpec{4, 6}), "GeneSpec {nThresholdBits = 4, nPatternBits = 6}");
  EXPECT_EQ(show(standardGenome),
            "GenomeSpec {redundancySpec = MajorityCode 1, geneSpec = GeneSpec {nThresholdBits = 4, "
            "nPatternBits = 6}}");
  // A negative constructor argument is parenthesised, while a negative record field, as in
  // ToggleBit below, is printed bare.
  EXPECT_EQ(show(GenomeSpec{MajorityCode{-1}, GeneSpec{4, 6}}),
            "GenomeSpec {redundancySpec = MajorityCode (-1), geneSpec = GeneSpec {nThresholdBits = "
            "4, nPatternBits = 6}}");
  EXPECT_EQ(show(M::ToggleBit(1000)), "ToggleBit {mutationIndex = 1000}");
  EXPECT_EQ(show(M::ToggleBit(-1)), "ToggleBit {mutationIndex = -1}");
  EXPECT_EQ(show(std::vector<M>{M::Duplicate(198, 66), M::Delete(660, 66), M::ToggleBit(1000)}),
            "[Duplicate {mutationIndex = 198, mutationCount = 66},Delete {mutationIndex = 660, "
            "mutationCount = 66},ToggleBit {mutationIndex = 1000}]");
  EXPECT_EQ(show(standardMutation),
            "MutationSpec {blockSize = 66, pToggle = 5.0e-3, pDuplicate = 1.0e-3, pDelete = "
            "1.0e-3}");
  // The lowest int32_t is written as -2147483647 - 1 because 2147483648 does not fit an int before
  // the minus is applied. The zero must keep its sign in print.
  EXPECT_EQ(show(MutationSpec{-2147483647 - 1, -0.01, -0.0, std::nan("")}),
            "MutationSpec {blockSize = -2147483648, pToggle = -1.0e-2, pDuplicate = -0.0, pDelete = "
            "NaN}");
  EXPECT_EQ(show(C::SinglePointKeepTail), "SinglePointKeepTail");
  EXPECT_EQ(showAt(11, C::NoCrossover), "NoCrossover");
  EXPECT_EQ(show(std::vector<C>{C::NoCrossover, C::SinglePointLengthNeutral}),
            "[NoCrossover,SinglePointLengthNeutral]");
  EXPECT_EQ(show(std::vector<C>{}), "[]");
  EXPECT_EQ(showAt(11, MajorityCode{1}), "(MajorityCode 1)");
  EXPECT_EQ(show(MajorityCode{-1}), "MajorityCode (-1)");
  EXPECT_EQ(showAt(11, MajorityCode{-1}), "(MajorityCode (-1))");
}

TEST(TextForm, EveryPrintedValueReadsBack) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const auto& v : {MajorityCode{1}, MajorityCode{-1}, MajorityCode{-2147483647 - 1}})
    expectReadsBack(v, show(v));
  for (const auto& v : {Gene{12, 3, 40, 7}, Gene{-1, 0, -2147483647 - 1, 2147483647}})
    expectReadsBack(v, show(v));
  expectReadsBack(GeneSpec{4, 6}, show(GeneSpec{4, 6}));
  for (const auto& v : {standardGenome, GenomeSpec{MajorityCode{-3}, GeneSpec{0, -1}}})
    expectReadsBack(v, show(v));
  for (const auto& v : {M::ToggleBit(-1), M::Duplicate(198, 66), M::Delete(660, -66)})
    expectReadsBack(v, show(v));
  // These doubles strain the printer: 1.0e23 has no exact binary value, 5.0e-324 is the smallest
  // positive double, and the infinities have no digits at all.
  for (const auto& v : {standardMutation, MutationSpec{1, 0.1, 1.0e23, 5.0e-324},
                        MutationSpec{0, -inf, inf, -0.0}})
    expectReadsBack(v, show(v));
  for (C c : {C::NoCrossover, C::SinglePointKeepTail, C::SinglePointLengthNeutral})
    expectReadsBack(c, show(c));
  const std::vector<M> ms{M::Duplicate(198, 66), M::Delete(660, 66), M::ToggleBit(1000)};
  expectReadsBack(ms, show(ms));
  expectReadsBack(std::vector<M>{}, "[]");
  // NaN reads back as NaN (equality cannot say so).
  auto r = readAtText<MutationSpec>(0, show(MutationSpec{66, nan, 0.0, 0.0}));
  ASSERT_TRUE(r);
  EXPECT_TRUE(std::isnan(r->first.pToggle));
}

// A bare record is read up to precedence 11 and a constructor with an argument up to 10; one step
// higher, each needs parentheses. Inside parentheses the precedence starts afresh, so the same
// text reads again.
TEST(TextForm, Guards) {
  const std::string gene = show(Gene{1, 2, 3, 4});
  EXPECT_TRUE(readAtText<Gene>(11, gene));
  EXPECT_FALSE(readAtText<Gene>(12, gene));
  EXPECT_TRUE(readAtText<Gene>(12, "(" + gene + ")"));
  EXPECT_TRUE(readAtText<MajorityCode>(10, "MajorityCode 1"));
  EXPECT_FALSE(readAtText<MajorityCode>(11, "MajorityCode 1"));
  EXPECT_TRUE(readAtText<MajorityCode>(11, "(MajorityCode 1)"));
  for (const char* name : {"NoCrossover", "SinglePointKeepTail", "SinglePointLengthNeutral"})
    EXPECT_TRUE(readAtText<C>(11, name));
  // A record read bare as a positional argument.
  EXPECT_TRUE(readAtText<GenomeSpec>(
      0, "GenomeSpec {redundancySpec = (MajorityCode 1), geneSpec = (GeneSpec {nThresholdBits = 4, "
         "nPatternBits = 6})}"));
}

// An empty k means that the text must not be read through to its end.
struct IntCase {
  const char* text;
  std::optional<int32_t> k;
};

// Integers wrap to 32 bits: 2147483648 becomes the lowest int32_t, and 4294967301 = 2^32 + 5
// becomes 5. A minus may stand directly before a literal, even with blanks between them, but not
// before a parenthesised number, and a plus is refused.
TEST(TextForm, MajorityCodeArguments) {
  const IntCase cases[] = {
      {"MajorityCode -1", -1},       {"MajorityCode (-1)", -1},     {"MajorityCode ( - 1 )", -1},
      {"MajorityCode 0x1F", 31},     {"MajorityCode 0o17", 15},     {"MajorityCode 2147483648", -2147483647 - 1},
      {"MajorityCode 4294967301", 5}, {"MajorityCode 1.0", {}},     {"MajorityCode 1e3", {}},
      {"MajorityCode +1", {}},       {"MajorityCode -(1)", {}},     {"MajorityCode1", {}},
      {"majorityCode 1", {}},
  };
  for (const auto& c : cases) {
    auto r = readAtText<MajorityCode>(0, c.text);
    if (!c.k) {
      // Reading only a prefix counts as a refusal here, so the case passes either when nothing is
      // read or when text remains.
      EXPECT_FALSE(r && r->second.empty()) << c.text;
      continue;
    }
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(r->first.k, *c.k) << c.text;
  }
}

// Blanks between symbols are optional, but the fields must all appear, once each, in declaration
// order, with no trailing comma and no positional form. A name has to match whole: nThresholdBits'
// with its quote is a different identifier.
TEST(TextForm, RecordSyntax) {
  struct Case {
    const char* text;
    bool reads;
  } cases[] = {
      {"GeneSpec{nThresholdBits=4,nPatternBits=6}", true},
      {"GeneSpec {nThresholdBits = -4, nPatternBits = 6}", true},
      {"GeneSpec {nThresholdBits =-4, nPatternBits = 6}", false},  // "=-" is one symbol
      {"GeneSpec {nThresholdBits = - 4, nPatternBits = 6}", true},
      {"GeneSpec {nPatternBits = 6, nThresholdBits = 4}", false},
      {"GeneSpec {nThresholdBits = 4}", false},
      {"GeneSpec {nThresholdBits = 4, nThresholdBits = 4, nPatternBits = 6}", false},
      {"GeneSpec {nThresholdBits = 4, nPatternBits = 6, nGenes = 1}", false},
      {"GeneSpec {nThresholdBits = 4, nPatternBits = 6,}", false},
      {"GeneSpec 4 6", false},
      {"GeneSpecs {nThresholdBits = 4, nPatternBits = 6}", false},
      {"GeneSpec {nThresholdBits' = 4, nPatternBits = 6}", false},
      {"GeneSpec {nThresholdBits = 4.0, nPatternBits = 6}", false},
      {"GeneSpec {nThresholdBits = 4, nPatternBits = 2147483648}", true},
  };
  for (const auto& c : cases) {
    auto r = readAtText<GeneSpec>(0, c.text);
    EXPECT_EQ(r.has_value() && r->second.empty(), c.reads) << c.text;
  }
  EXPECT_EQ(readAtText<GeneSpec>(0, "GeneSpec {nThresholdBits = 4, nPatternBits = 2147483648}")
                ->first.nPatternBits,
            -2147483647 - 1);
  // The field list belongs to the variant: ToggleBit has no mutationCount, so the extra field
  // makes the read fail.
  EXPECT_FALSE(readAtText<M>(0, "ToggleBit {mutationIndex = 1, mutationCount = 2}"));
  EXPECT_EQ(readAtText<M>(0, "Delete{mutationIndex=3,mutationCount=4}")->first, M::Delete(3, 4));
}

// Whole numbers, hexadecimal included, are accepted for a double, but a decimal point needs digits
// on both sides. Values out of range do not fail: 1e400 becomes infinity and 1e-400 becomes 0.
TEST(TextForm, DoubleFields) {
  struct Case {
    const char* value;
    std::optional<double> reads;
  } cases[] = {
      {"5", 5.0},         {"-Infinity", -std::numeric_limits<double>::infinity()},
      {"1e400", std::numeric_limits<double>::infinity()},
      {"1e-400", 0.0},    {"0x10", 16.0},
      {".5", {}},         {"5.", {}},
      {"2.5e-3", 0.0025}, {"- 0.5", -0.5},
  };
  for (const auto& c : cases) {
    const std::string text = std::string("MutationSpec {blockSize = 66, pToggle = ") + c.value +
                             ", pDuplicate = 0.0, pDelete = 0.0}";
    auto r = readAtText<MutationSpec>(0, text);
    // This must stop the test on a mismatch, because the check below dereferences c.reads whenever
    // r holds a value.
    ASSERT_EQ(r.has_value(), c.reads.has_value()) << text;
    if (r) {
      EXPECT_EQ(r->first.pToggle, *c.reads) << text;
    }
  }
}

// Commas may only separate elements, so a leading or trailing one is refused, while an empty list
// may contain blanks.
TEST(TextForm, ListsAndRests) {
  EXPECT_EQ(readAtText<std::vector<C>>(0, "[ ]")->first, std::vector<C>{});
  EXPECT_EQ(readAtText<std::vector<C>>(0, "([NoCrossover])")->first, std::vector<C>{C::NoCrossover});
  EXPECT_FALSE(readAtText<std::vector<C>>(0, "[,NoCrossover]"));
  EXPECT_FALSE(readAtText<std::vector<C>>(0, "[NoCrossover,]"));
  auto r = readAtText<C>(0, "NoCrossover  and more");
  ASSERT_TRUE(r);
  // The reader stops right after its last symbol and leaves the following blanks in the rest.
  EXPECT_EQ(r->second, "  and more");
  EXPECT_FALSE(readAtText<C>(0, "NoCrossovers"));
}

}  // namespace
}  // namespace kestrova
