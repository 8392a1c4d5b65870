/*
 * Feeds scripted unit doubles to pullSample and checks both the sample and the number of draws it
 * used. The count matters as much as the value, since an extra or missing draw would shift later
 * samples from the same generator. Several tests run one script through a chain of calls, so a
 * wrong count also spoils the next result. The last tests cover comparison and the text forms,
 * where readM must accept what show writes.
 */
#include "support/Distributions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/Read.h"
#include "support/Show.h"

namespace kestrova {
namespace {

// Largest multiple of 2^-52 below 1, used to reach the upper end of a range.
const double kLargest = 1.0 - std::ldexp(1.0, -52);
// -ln(0.5) / rate is exactly 2.5, 3.5 and 0.5 for these rates (checked with
// Python's float arithmetic).
const double kRateGap2p5 = 0.2772588722239781;
// These rates make the gap for u = 0.5 land on an exact half, where rounding to even differs from
// rounding up.
const double kRateGap3p5 = 0.19804205158855578;
const double kRateGap0p5 = 1.3862943611198906;

// Unit doubles that give the gaps 0, 1 and 5 at rate 1.
const double kGap0 = 0.9;                  // -ln u = 0.105...
// Gaps are rounded to whole numbers, so 0.105 becomes 0 and 0.693 becomes 1.
const double kGap1 = 0.5;                  // 0.693...
const double kGap5 = 0.006737946999085467;  // exp(-5): 5.0

TEST(Distributions, ElementaryDrawsAndTheirCounts) {
  Generator g = newScriptedGenerator({0.3, 0.3, 0.3, 0.7, 0.0, 0.0, 0.0});
  EXPECT_EQ(pullSample(g, Surely<int>{4}), 4);
  // Surely uses no randomness, so the script is still untouched.
  EXPECT_EQ(g.drawCount(), 0u);
  EXPECT_EQ(pullSample(g, unitUniformDistribution), 0.3);
  EXPECT_EQ(pullSample<int32_t>(g, BernoulliDistribution{0.31}), 1);
  EXPECT_EQ(pullSample<double>(g, BernoulliDistribution{0.3}), 0.0);  // strict u < p
  EXPECT_EQ(pullSample<bool>(g, BernoulliDistribution{0.8}), true);
  // With the strict test u < p, p = 0 can never succeed, even at u = 0, and p = 1 always does
  // because u stays below 1.
  EXPECT_EQ(pullSample<bool>(g, BernoulliDistribution{0.0}), false);   // u = 0
  EXPECT_EQ(pullSample<int32_t>(g, BernoulliDistribution{1.0}), 1);    // u = 0
  // u = 0 is a possible draw, and -ln 0 makes the sample infinite. Code that uses exponential
  // samples must cope with that.
  EXPECT_EQ(pullSample(g, ExponentialDistribution{2.0}), std::numeric_limits<double>::infinity());
  EXPECT_EQ(g.drawCount(), 7u);
}

TEST(Distributions, ExponentialIsMinusLogOverRate) {
  Generator g = newScriptedGenerator({0.5});
  EXPECT_EQ(pullSample(g, ExponentialDistribution{2.0}), 0.34657359027997264);
}

// One draw is made per trial even when p is 0 or 1 and the outcome is certain. With p = 0.5 only
// 0.1 and 0.49 count, as 0.5 itself is not below p. A zero or negative n gives 0 without drawing.
TEST(Distributions, BinomialCountsStrictSuccesses) {
  struct Case {
    double p;
    int32_t n;
    int32_t expected;
    uint64_t draws;
  } cases[] = {{0.5, 5, 2, 5}, {0.0, 3, 0, 3}, {0.5, 0, 0, 0}, {0.5, -4, 0, 0}, {1.0, 2, 2, 2}};
  for (const Case &c : cases) {
    Generator g = newScriptedGenerator({0.1, 0.5, 0.9, 0.49, 0.6});
    EXPECT_EQ(pullSample(g, BinomialDistribution{c.p, c.n}), c.expected) << c.p << " " << c.n;
    EXPECT_EQ(g.drawCount(), c.draws);
  }
}

// The result is lo + floor(u * (hi - lo + 1)). Reversed bounds are not an error: 1..0 has size 0
// and gives 1, while 1..-1 has size -1, so u = 0.5 gives 1 + floor(-0.5) = 0. Truncating instead
// of flooring would give 1 there. For the full range, u = 0.25 gives 2^30 - 2^31 = -1073741824.
TEST(Distributions, IntegralUniform) {
  struct Case {
    int32_t lo, hi;
    double u;
    int32_t expected;
  } cases[] = {
      {3, 3, 0.7, 3},     {1, 0, 0.7, 1},         {1, -1, 0.5, 0},     {1, -1, 0.0, 1},
      {0, 9, 0.95, 9},    {0, 9, 0.0999, 0},      {-5, 5, kLargest, 5}, {-5, 5, 0.0, -5},
      // The full range has 2^32 values; its size must not wrap to 0.
      {INT32_MIN, INT32_MAX, 0.5, 0}, {INT32_MIN, INT32_MAX, kLargest, INT32_MAX},
      {INT32_MIN, INT32_MAX, 0.25, -1073741824},
  };
  for (const Case &c : cases) {
    Generator g = newScriptedGenerator({c.u});
    EXPECT_EQ(pullSample(g, UniformDistribution<int32_t>{c.lo, c.hi}), c.expected)
        << c.lo << ".." << c.hi << " u=" << c.u;
    // Exactly one draw is used, even for 3..3 where the answer is already known.
    EXPECT_EQ(g.drawCount(), 1u);
  }
  Generator w = newScriptedGenerator({kLargest, 0.5});
  EXPECT_EQ(pullSample(w, UniformDistribution<uint32_t>{0, 4294967295u}), 4294967295u);
  EXPECT_EQ(pullSample(w, UniformDistribution<uint8_t>{0, 255}), 128);
}

TEST(Distributions, DoubleUniformAndFullRange) {
  Generator g = newScriptedGenerator({0.5, 0.25, 0.5, 0.0});
  // The empty interval still takes its draw. Otherwise the next sample would see 0.5 and give 3.0
  // instead of 1 + 0.25 * 4 = 2.0.
  EXPECT_EQ(pullSample(g, UniformDistribution<double>{2.0, 2.0}), 2.0);
  EXPECT_EQ(pullSample(g, UniformDistribution<double>{1.0, 5.0}), 2.0);
  EXPECT_EQ(pullSample<uint32_t>(g, UniformFullRangeDistribution{}), 2147483648u);
  EXPECT_EQ(pullSample<int16_t>(g, UniformFullRangeDistribution{}), -32768);
}

TEST(Distributions, SequencePairAndAlternative) {
  Generator g = newScriptedGenerator({0.99, 0.6, 0.4, 0.0, 0.3, 0.9});
  EXPECT_EQ(pullSample(g, std::vector<char>{'z'}), 'z');
  // The index is floor(u * size): 0.6 * 5 gives 3, the fourth element.
  EXPECT_EQ(pullSample(g, std::vector<int>{10, 20, 30, 40, 50}), 40);
  // Members are sampled in order; Surely draws nothing, so the second member gets 0.4.
  const auto pair = pullSample(g, std::make_pair(Surely<int>{7}, unitUniformDistribution));
  EXPECT_EQ(pair, std::make_pair(7, 0.4));
  // u = 0.0 < 1: the first alternative, which draws 0.3 itself.
  EXPECT_EQ(pullSample(g, Alternative<UnitUniformDistribution, Surely<double>>{1.0, {}, {9.0}}), 0.3);
  // The choice itself takes a draw, 0.9 here, which is not below 0.0, so the second alternative is
  // used.
  EXPECT_EQ(pullSample(g, Alternative<UnitUniformDistribution, Surely<double>>{0.0, {}, {9.0}}), 9.0);
  EXPECT_EQ(g.drawCount(), 6u);

  Generator e = newScriptedGenerator({0.5});
  // The draw comes before the check for emptiness, so a failed pick still moves the generator on
  // by one.
  EXPECT_THROW(pullSample(e, std::vector<int>{}), Error);
  EXPECT_EQ(e.drawCount(), 1u);
}

TEST(Distributions, ArrayPickDrawsAnIndexOverTheBounds) {
  // Bounds 3..6: the index is 3 + floor(u * 4).
  const BoundedArray<int> a{3, 6, {10, 20, 30, 40}};
  Generator g = newScriptedGenerator({0.0, 0.99, 0.5, 0.2499});
  EXPECT_EQ(pullSample(g, a), 10);
  EXPECT_EQ(pullSample(g, a), 40);
  EXPECT_EQ(pullSample(g, a), 30);
  // Bounds may be negative. Elements are stored from the lower bound on, so index -2 is the first
  // one.
  EXPECT_EQ(pullSample(g, BoundedArray<char>{-2, -2, {'q'}}), 'q');
  EXPECT_EQ(g.drawCount(), 4u);

  // Empty bounds: the range size is 0, the index is the lower bound, and the
  // pick fails after its draw.
  Generator e = newScriptedGenerator({0.5});
  EXPECT_THROW(pullSample(e, BoundedArray<int>{0, -1, {}}), Error);
  EXPECT_EQ(e.drawCount(), 1u);
}

// A non-negative n takes floor(n / 32) + 1 words, so a multiple of 32 draws one word that adds no
// bits: 32 takes two and 64 takes three. Dropping that spare draw would change what follows in the
// stream. Negative n gives an empty list and draws nothing.
TEST(Distributions, UniformBitsDrawCountsAndBitOrder) {
  struct Case {
    int32_t n;
    uint64_t draws;
  } cases[] = {{0, 1}, {31, 1}, {32, 2}, {33, 2}, {64, 3}, {-5, 0}, {-40, 0}};
  for (const Case &c : cases) {
    Generator g = newScriptedGenerator({0.5, 0.5, 0.5, 0.5});
    const BitList bits = pullSample<BitList>(g, UniformBits{c.n});
    EXPECT_EQ(bits.size(), static_cast<std::size_t>(std::max(c.n, 0)));
    EXPECT_EQ(g.drawCount(), c.draws) << "n = " << c.n;
  }
  // Words 0x80000001 then 0x00000006: least significant bit first.
  Generator g = newScriptedGenerator({std::ldexp(2147483649.0, -32), std::ldexp(6.0, -32)});
  const BitList bits = pullSample<BitList>(g, UniformBits{35});
  BitList expected(35, false);
  // The first word sets bits 0 and 31. The second, 6, has its bits 1 and 2 set, which land at 32 +
  // 1 and 32 + 2.
  expected[0] = expected[31] = expected[33] = expected[34] = true;
  EXPECT_EQ(bits, expected);
}

TEST(Distributions, PoissonGapRoundsHalfToEven) {
  struct Case {
    double rate;
    int32_t position;
  } cases[] = {{kRateGap2p5, 2}, {kRateGap3p5, 4}, {kRateGap0p5, 0}};
  for (const Case &c : cases) {
    // The second value, u = 0, gives an infinite gap and so ends the list after one position.
    Generator g = newScriptedGenerator({0.5, 0.0});
    EXPECT_EQ(pullSample<std::vector<int32_t>>(g, DiscretizedPoissonProcess{c.rate, 10}),
              std::vector<int32_t>{c.position});
    EXPECT_EQ(g.drawCount(), 2u);
  }
}

TEST(Distributions, PoissonPositionForm) {
  using Positions = std::vector<int32_t>;
  Generator g = newScriptedGenerator({kGap0, kGap0, kGap1, kGap5});
  // Each position is the running sum of the gaps, so zero gaps repeat a position. The end is
  // inclusive: position 1 is kept for length 1, and the next sum, 1 + 5 = 6, stops the list after
  // its draw.
  EXPECT_EQ(pullSample<Positions>(g, DiscretizedPoissonProcess{1.0, 1}), (Positions{0, 0, 1}));
  EXPECT_EQ(g.drawCount(), 4u);

  Generator none = newScriptedGenerator({});
  // Rate 0 or length 0 returns before drawing; the empty script would throw otherwise.
  EXPECT_EQ(pullSample<Positions>(none, DiscretizedPoissonProcess{0.0, 5}), Positions{});
  EXPECT_EQ(pullSample<Positions>(none, DiscretizedPoissonProcess{1.0, 0}), Positions{});

  Generator neg = newScriptedGenerator({kGap0});
  // A negative length does draw: the gap 0 already lies past -3, so the list ends at once.
  EXPECT_EQ(pullSample<Positions>(neg, DiscretizedPoissonProcess{1.0, -3}), Positions{});
  EXPECT_EQ(neg.drawCount(), 1u);

  // A tiny rate makes gaps beyond int32_t: the list ends.
  Generator tiny = newScriptedGenerator({kGap1});
  // The gap is about 6.9e299, far too large to convert to int32_t, so it has to be caught while
  // still a double.
  EXPECT_EQ(pullSample<Positions>(tiny, DiscretizedPoissonProcess{1e-300, 5}), Positions{});
}

TEST(Distributions, PoissonIndicatorForm) {
  Generator g = newScriptedGenerator({kGap1, kGap5});
  // Gaps 1 and 2 over length 3; the third gap (> 0 remaining) ends the list.
  Generator h = newScriptedGenerator({kGap1, std::exp(-2.0), kGap1});
  // Here a gap counts slots from the last one set: 1 sets slot 0, then 2 skips slot 1 and sets
  // slot 2.
  EXPECT_EQ(pullSample<BitList>(h, DiscretizedPoissonProcess{1.0, 3}), (BitList{true, false, true}));
  EXPECT_EQ(h.drawCount(), 3u);

  // After the first slot three remain; a gap of 5 overshoots them, so they are filled with false.
  EXPECT_EQ(pullSample<BitList>(g, DiscretizedPoissonProcess{1.0, 4}), (BitList{true, false, false, false}));

  Generator zero = newScriptedGenerator({kGap0, kGap0, kGap1});
  // Gap 0 counts as 1; with nothing left a gap of 0 ends the list.
  EXPECT_EQ(pullSample<BitList>(zero, DiscretizedPoissonProcess{1.0, 1}), BitList{true});
  // The second zero gap is drawn but unused, and the third script value is never reached.
  EXPECT_EQ(zero.drawCount(), 2u);

  Generator rate0 = newScriptedGenerator({0.5});
  // Unlike the position form, rate 0 still takes one draw here; its infinite gap leaves each slot
  // false.
  EXPECT_EQ(pullSample<BitList>(rate0, DiscretizedPoissonProcess{0.0, 3}), BitList(3, false));
  EXPECT_EQ(rate0.drawCount(), 1u);
}

// A negative rate would make the gaps zero or negative, so the running position could never pass
// the end. Both forms reject it before drawing.
TEST(Distributions, NegativePoissonRateFailsInsteadOfLooping) {
  Generator g = newScriptedGenerator({0.5});
  EXPECT_THROW(pullSample<std::vector<int32_t>>(g, DiscretizedPoissonProcess{-0.5, 10}), Error);
  EXPECT_THROW(pullSample<BitList>(g, DiscretizedPoissonProcess{-0.5, 10}), Error);
  EXPECT_EQ(g.drawCount(), 0u);
}

TEST(Distributions, SampleLists) {
  Generator g = newScriptedGenerator({0.1, 0.2, 0.3});
  EXPECT_TRUE(pullSampleList(g, 0, unitUniformDistribution).empty());
  // pullSampleList treats a negative count as empty, while pullSampleListDS throws for it.
  EXPECT_TRUE(pullSampleList(g, -3, unitUniformDistribution).empty());
  EXPECT_EQ(g.drawCount(), 0u);
  EXPECT_EQ(pullSampleList(g, 1, unitUniformDistribution), std::vector<double>{0.1});
  EXPECT_EQ(pullSampleListDS<bool>(g, 2, BernoulliDistribution{0.25}), (std::vector<bool>{true, false}));
  EXPECT_THROW(pullSampleListDS(g, -1, unitUniformDistribution), Error);
}

TEST(Distributions, EqualityAndOrder) {
  EXPECT_EQ((BinomialDistribution{0.25, 10}), (BinomialDistribution{0.25, 10}));
  EXPECT_NE((BinomialDistribution{0.25, 10}), (BinomialDistribution{0.25, 11}));
  // Fields are compared in order, so the lower rate wins although its length is larger.
  EXPECT_LT((DiscretizedPoissonProcess{0.1, 9}), (DiscretizedPoissonProcess{0.2, 1}));
  EXPECT_LT((DiscretizedPoissonProcess{0.1, 1}), (DiscretizedPoissonProcess{0.1, 2}));
  EXPECT_LT(UniformBits{3}, UniformBits{4});
}

TEST(Distributions, TextForms) {
  EXPECT_EQ(show(BinomialDistribution{0.25, 10}), "BinomialDistribution 0.25 10");
  EXPECT_EQ(show(BinomialDistribution{-0.5, -3}), "BinomialDistribution (-0.5) (-3)");
  EXPECT_EQ(show(BernoulliDistribution{1.0e-2}), "BernoulliDistribution 1.0e-2");
  // The sign decides on parentheses, not the value: negative zero gets them too.
  EXPECT_EQ(show(ExponentialDistribution{-0.0}), "ExponentialDistribution (-0.0)");
  EXPECT_EQ(show(DiscretizedPoissonProcess{1.5e7, 250}), "DiscretizedPoissonProcess 1.5e7 250");
  EXPECT_EQ(show(UniformBits{-5}), "UniformBits (-5)");
  EXPECT_EQ(show(UnitUniformDistribution{}), "UnitUniformDistribution");
  EXPECT_EQ(show(UniformFullRangeDistribution{}), "UniformFullRangeDistribution");
  // As a field of another value the whole is wrapped; bare names never are.
  EXPECT_EQ(showAt(kPrecArg, UniformBits{3}), "(UniformBits 3)");
  EXPECT_EQ(showAt(kPrecArg, UnitUniformDistribution{}), "UnitUniformDistribution");
  // List elements are not arguments, so they go without outer parentheses.
  EXPECT_EQ(show(std::vector<UniformBits>{{1}, {-2}}), "[UniformBits 1,UniformBits (-2)]");
}

TEST(Distributions, ParsesReadTheTextForms) {
  EXPECT_EQ(readM<BinomialDistribution>("BinomialDistribution (-0.5) (-3)").value(),
            (BinomialDistribution{-0.5, -3}));
  // Surrounding spaces and repeated parentheses are accepted around a whole value.
  EXPECT_EQ(readM<BinomialDistribution>(" ((BinomialDistribution 0.25 10)) ").value(),
            (BinomialDistribution{0.25, 10}));
  EXPECT_EQ(readM<BernoulliDistribution>("BernoulliDistribution 1.0e-2").value(), BernoulliDistribution{0.01});
  EXPECT_EQ(readM<ExponentialDistribution>("ExponentialDistribution (2.0)").value(),
            ExponentialDistribution{2.0});
  EXPECT_EQ(readM<DiscretizedPoissonProcess>("DiscretizedPoissonProcess 1.5e7 (-1)").value(),
            (DiscretizedPoissonProcess{1.5e7, -1}));
  EXPECT_EQ(readM<UniformBits>("UniformBits 7").value(), UniformBits{7});
  EXPECT_TRUE(readM<UnitUniformDistribution>("(UnitUniformDistribution)").ok());
  EXPECT_TRUE(readM<UniformFullRangeDistribution>("UniformFullRangeDistribution").ok());
  EXPECT_EQ(readM<std::vector<UniformBits>>("[UniformBits 1,UniformBits (-2)]").value(),
            (std::vector<UniformBits>{{1}, {-2}}));
  // Every value reads back from its own text.
  for (const BinomialDistribution &b : {BinomialDistribution{0.1, 0}, BinomialDistribution{-0.0, -7},
                                        BinomialDistribution{1.0e-300, 2147483647}})
    EXPECT_EQ(readM<BinomialDistribution>(show(b)).value(), b);

  // Each text must fail for both types. Among them are a missing field, a fraction where a whole
  // number is needed, trailing text and a name in the wrong case.
  for (const char *bad : {"BinomialDistribution 0.5", "UniformBits 1.5",
                          "UniformBits 3 x", "Binomialdistribution 0.5 3"}) {
    EXPECT_FALSE(readM<BinomialDistribution>(bad).ok()) << bad;
    EXPECT_FALSE(readM<UniformBits>(bad).ok()) << bad;
  }
  // Failure comes back as a result holding a message, not as an exception.
  EXPECT_EQ(readM<UniformBits>("UniformBits 3 x").error(), "readM: no parse");
}

}  // namespace
}  // namespace kestrova
