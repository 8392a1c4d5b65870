/*
 * Pins down three layers of gene filtering: evaluating a filter expression, deciding whether a
 * gene is active, and finding the active genes that reach a channel. Filter evaluation is tested
 * against a stub context that counts its questions, so the tests see both the result and which
 * facts were looked up. Activity comes from a range summary that holds one range per switch
 * pattern, and the interesting set builds on activity. The last test joins the layers in the
 * listing context, which puts off decoding the genome until interest is asked about.
 */
#include <gtest/gtest.h>

#include "RenderTestUtil.h"
#include "TestSupport.h"
#include "evolution/GenomeBuilder.h"
#include "render/GeneFilterEval.h"

namespace kestrova {
namespace {

using F = GeneFilter;
using render_test::copyProblem;
using testing_support::buildGenome;

// Answers fixed facts and counts the questions.
class CountingContext : public GeneFilterContext {
 public:
  // The answers do not depend on the gene, so a result follows from the filter's shape and the
  // gene's own numbers alone.
  CountingContext(bool active, bool interesting) : active_(active), interesting_(interesting) {}
  bool geneActive(const Gene&) const override {
    ++activeAsked;
    return active_;
  }
  bool geneInteresting(const Gene&) const override {
    ++interestingAsked;
    return interesting_;
  }
  // The overridden questions are const, so the counters must be mutable to record a call.
  mutable int activeAsked = 0, interestingAsked = 0;

 private:
  bool active_, interesting_;
};

// Switch pattern 5, threshold 2, pattern to activate 3, pattern to inhibit 63. All four differ, so
// a filter that compared the wrong field would fail below: SwitchPatternIs(2) must not match the
// threshold.
const Gene gene{5, 2, 3, 63};

TEST(EvalGeneFilter, EveryForm) {
  struct Case {
    GeneFilter filter;
    bool expected;
  };
  // The context says: active, not interesting.
  const Case cases[] = {
      {F::GFConst(true), true},
      {F::GFConst(false), false},
      {F::GeneActive(), true},
      {F::GeneInteresting(), false},
      {F::GFNot(F::GeneActive()), false},
      {F::GFNot(F::GFNot(F::GeneActive())), true},
      {F::GFAnd(F::GeneActive(), F::GeneInteresting()), false},
      {F::GFOr(F::GeneInteresting(), F::GeneActive()), true},
      {F::SwitchPatternIs(5), true},
      {F::SwitchPatternIs(2), false},
      {F::PatternToActivateIs(3), true},
      {F::PatternToActivateIs(63), false},
      {F::PatternToInhibitIs(63), true},
      {F::PatternToInhibitIs(-1), false},
      {F::SwitchPatternIs(-5), false},
  };
  for (const auto& c : cases) {
    const CountingContext context(true, false);
    EXPECT_EQ(evalGeneFilter(c.filter, context, gene), c.expected) << show(c.filter);
  }
}

TEST(EvalGeneFilter, SecondOperandOnlyWhenNeeded) {
  struct Case {
    GeneFilter filter;
    bool expected;
    int asked;
  };
  // Both facts are true here, so only the constants can settle a result early. In the third case
  // the false constant decides the GFAnd, and the whole nested GFOr stays unevaluated: 0
  // questions. In the last case the first operand is true, which decides nothing for a GFAnd, so
  // the second is asked too: 2 questions.
  const Case cases[] = {
      {F::GFAnd(F::GFConst(false), F::GeneActive()), false, 0},
      {F::GFOr(F::GFConst(true), F::GeneInteresting()), true, 0},
      {F::GFAnd(F::GFConst(false), F::GFOr(F::GeneActive(), F::GeneInteresting())), false, 0},
      {F::GFAnd(F::GFConst(true), F::GeneActive()), true, 1},
      {F::GFOr(F::GFConst(false), F::GeneInteresting()), true, 1},
      {F::GFAnd(F::GeneActive(), F::GeneInteresting()), true, 2},
  };
  for (const auto& c : cases) {
    const CountingContext context(true, true);
    EXPECT_EQ(evalGeneFilter(c.filter, context, gene), c.expected) << show(c.filter);
    EXPECT_EQ(context.activeAsked + context.interestingAsked, c.asked) << show(c.filter);
  }
}

// Patterns 0 .. 63, every range (0,0) but those given.
RangeSummary summaryWith(std::initializer_list<std::pair<int32_t, ActivationRange>> ranges) {
  // The lower bound is 0, so a pattern is also its index in elements. Callers must pass patterns 0
  // to 63, as the index is not checked.
  RangeSummary s{0, 63, std::vector<ActivationRange>(64, {0, 0})};
  for (const auto& [p, r] : ranges) s.elements[static_cast<std::size_t>(p)] = r;
  return s;
}

TEST(GeneIsActive, ThresholdWithinTheSwitchPatternsRange) {
  const std::optional<RangeSummary> s = summaryWith({{5, {2, 7}}, {6, {-3, -1}}});
  struct Case {
    Gene gene;
    bool active;
  };
  // Both ends of a range count as inside: for pattern 5 with (2,7), thresholds 2 and 7 are active,
  // 1 and 8 are not. Pattern 6 ends at -1, so threshold 0 lies above it. Patterns 0 and 63 keep
  // the default (0,0), which admits threshold 0 only.
  const Case cases[] = {
      {{5, 2, 0, 0}, true},  {{5, 7, 0, 0}, true},  {{5, 4, 0, 0}, true},   {{5, 1, 0, 0}, false},
      {{5, 8, 0, 0}, false}, {{6, 0, 0, 0}, false}, {{0, 0, 1, 1}, true},   {{63, 1, 0, 0}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(geneIsActive(s, c.gene), c.active) << show(c.gene);
  // Without a summary a gene counts as inactive; this is not an error.
  EXPECT_FALSE(geneIsActive(std::nullopt, {5, 2, 0, 0}));
}

TEST(GeneIsActive, ASwitchPatternOutsideTheSummaryFails) {
  const std::optional<RangeSummary> s = summaryWith({});
  EXPECT_EQ(testsupport::errorOf([&] { geneIsActive(s, {64, 0, 0, 0}); }),
            "geneIsActive: switch pattern 64 outside the range summary's bounds (0,63)");
  EXPECT_EQ(testsupport::errorOf([&] { geneIsActive(s, {-1, 0, 0, 0}); }),
            "geneIsActive: switch pattern -1 outside the range summary's bounds (0,63)");
  // Bounds that claim more than the row holds.
  const std::optional<RangeSummary> shortRow = RangeSummary{0, 63, {{0, 1}}};
  // Pattern 0 has an element, and threshold 1 is the upper end of (0,1). Pattern 1 passes the
  // bounds check but has no element, so it must throw instead of reading past the row.
  EXPECT_TRUE(geneIsActive(shortRow, {0, 1, 0, 0}));
  EXPECT_THROW(geneIsActive(shortRow, {1, 0, 0, 0}), Error);
}

TEST(RangeSummary, MergesEveryCell) {
  ActivationRanges cells{1, 2,
                         {ActivationRangeRow{0, 2, {{0, 3}, {-1, 0}, {0, 0}}},
                          ActivationRangeRow{0, 2, {{1, 1}, {0, 5}, {-4, 2}}}}};
  // Cells merge column by column, taking the lowest low and the highest high. The middle column
  // holds (-1,0) and (0,5), which gives (-1,5).
  const auto s = rangeSummary(cells);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(*s, (RangeSummary{0, 2, {{0, 3}, {-1, 5}, {-4, 2}}}));
  EXPECT_EQ(rangeSummary(ActivationRanges{}), std::nullopt);
}

TEST(InterestingGeneSet, ActiveGenesThatReachAChannel) {
  // Start patterns: synapse source 3, emitter sources 0, 12, 13.
  const Gene a{5, 2, 3, 63};    // activates 3
  // Counts as interesting only through a: b activates 5, which switches a, and a activates synapse
  // source 3.
  const Gene b{7, 1, 5, 0};     // activates 5, a's switch pattern
  // {9, 1, 40, 41} reaches nothing.
  const Gene d{10, 1, 50, 12};  // inhibits emitter source 12
  // {20, 9, 3, 3} would reach 3, but is not active; a is listed twice.
  const auto genome = buildGenome({{5, 2, 3, 63}, {7, 1, 5, 0}, {9, 1, 40, 41}, {10, 1, 50, 12}, {20, 9, 3, 3},
                                   {5, 2, 3, 63}});
  // Thresholds against these ranges: 2 in (0,2), 1 in (1,4), 1 in (0,5) and 1 in (0,1) are active,
  // while 9 is outside (0,3). Gene 9 is thus left out for lack of a channel, gene 20 for lack of
  // activity.
  const std::optional<RangeSummary> s =
      summaryWith({{5, {0, 2}}, {7, {1, 4}}, {9, {0, 5}}, {10, {0, 1}}, {20, {0, 3}}});
  EXPECT_EQ(interestingGeneSet(copyProblem(), genome, s), (std::set<Gene>{a, b, d}));
  // With no summary no gene is active, so none can be interesting.
  EXPECT_TRUE(interestingGeneSet(copyProblem(), genome, std::nullopt).empty());
}

TEST(GeneListingContext, FindsTheInterestingSetOnlyWhenAsked) {
  // 67 bits: no whole number of genes, so decoding the genome would fail.
  const auto genome = bsJoin(buildGenome({{5, 2, 3, 63}}), bsFromBits({true}));
  const GeneListingContext context(copyProblem(), genome, summaryWith({{5, {0, 2}}}));
  // Must succeed on the undecodable genome: neither the constructor nor the activity question may
  // decode it.
  EXPECT_TRUE(context.geneActive({5, 2, 3, 63}));
  EXPECT_THROW(context.geneInteresting({5, 2, 3, 63}), Error);

  const auto whole = buildGenome({{5, 2, 3, 63}});
  const GeneListingContext listing(copyProblem(), whole, summaryWith({{5, {0, 2}}}));
  EXPECT_TRUE(listing.geneInteresting({5, 2, 3, 63}));
  // Membership compares the whole gene. This one would be active as well, but it differs in the
  // pattern to inhibit and is not in the genome.
  EXPECT_FALSE(listing.geneInteresting({5, 2, 3, 62}));
  // The same address twice shows that the set is kept after the first request and not built again.
  EXPECT_EQ(&listing.interestingSet(), &listing.interestingSet());
  EXPECT_FALSE(GeneListingContext(copyProblem(), whole, std::nullopt).geneInteresting({5, 2, 3, 63}));
}

}  // namespace
}  // namespace kestrova
