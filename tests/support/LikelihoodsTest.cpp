/*
 * Pins binomial coefficients, likelihoods and expected values to known numbers. Coefficients are
 * compared as decimal text because they outgrow machine integers, and many likelihoods are
 * compared for exact equality, so a reordered floating-point formula can fail here even when it is
 * mathematically the same. Tolerances appear where the coefficient exceeds the double range. The
 * other cases fix behaviour at the edges: impossible outcomes, degenerate intervals, zero rates
 * and invalid probabilities.
 */
#include "support/Likelihoods.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/Error.h"

namespace kestrova {
namespace {

TEST(Binomial, ExactCoefficients) {
  EXPECT_EQ(binomial(10, 3).toString(), "120");
  EXPECT_EQ(binomial(60, 30).toString(), "118264581564861424");
  EXPECT_EQ(binomial(3, 5).toString(), "0");
  EXPECT_EQ(binomial(0, 3).toString(), "0");
  // Choosing nothing gives 1 even for a negative n, whereas a negative n with k = 2 throws.
  EXPECT_EQ(binomial(-3, 0).toString(), "1");
  // C(200, 100) from Python's math.comb.
  EXPECT_EQ(binomial(200, 100).toString(), "90548514656103281165404177077484163874504589675413336841320");
  EXPECT_THROW(binomial(-3, 2), Error);
  EXPECT_THROW(binomial(3, -1), Error);
  // Correctly rounded, as Python's float(math.comb(60, 30)).
  EXPECT_EQ(binomial(60, 30).toDouble(), 1.1826458156486142e+17);
}

TEST(Binomial, LikelihoodPinnedCases) {
  struct Case {
    double p;
    int32_t n, k;
    double expected;  // from the formula, evaluated in Python
  } cases[] = {
      {0.5, 2, 1, 0.5},       {1.0, 5, 5, 1.0},     {1.0, 5, 4, 0.0},  {0.0, 5, 0, 1.0},
      {0.0, 5, 1, 0.0},       {1.0, 5, -1, 0.0},    {0.3, 4, -1, 0.0}, {0.3, 4, 5, 0.0},
      {0.3, 60, 30, 0.0005488245646312931},  {0.1, 1000, 100, 0.04201679086108769},
      {0.7, 1020, 700, 0.017097809343410094},
  };
  // With p at exactly 0 or 1 the result must be exactly 0 or 1, and a k outside 0 to n has
  // likelihood 0 and does not throw.
  for (const Case &c : cases)
    EXPECT_EQ(likelihood(BinomialDistribution{c.p, c.n}, c.k), c.expected) << c.p << " " << c.n << " " << c.k;
}

TEST(Binomial, LikelihoodBeyondDoubleCoefficientsIsFinite) {
  // C(2000, 1000) and C(5000, 1500) exceed the double range; the exact values
  // are from Python's Fraction arithmetic.
  EXPECT_NEAR(likelihood(BinomialDistribution{0.5, 2000}, 1000), 0.01783901114585432, 1e-13);
  EXPECT_NEAR(likelihood(BinomialDistribution{0.3, 5000}, 1500), 0.012310854166288873, 1e-13);
  // The true value is around 2 to the power of minus two billion, far below the smallest double,
  // so it underflows to 0.
  EXPECT_EQ(likelihood(BinomialDistribution{0.5, 2000000000}, 5), 0.0);
}

TEST(Binomial, LikelihoodRejectsBadProbabilities) {
  struct Case {
    double p;
    const char *message;
  } cases[] = {{1.5, "likelihood of BinomialDistribution: 1.5"},
               {-0.25, "likelihood of BinomialDistribution: -0.25"},
               {std::nan(""), "likelihood of BinomialDistribution: NaN"}};
  for (const Case &c : cases) {
    try {
      // With a valid p, k = -7 would simply give 0. The expected exception therefore shows that p
      // is checked before k is considered.
      likelihood(BinomialDistribution{c.p, 3}, -7);
      // Reached when nothing was thrown; without it the loop would pass in silence.
      ADD_FAILURE() << "accepted p = " << c.p;
    } catch (const Error &e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(Likelihood, OtherDistributions) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(likelihood(UniformDistribution<double>{0.0, 2.0}, 0.0), 0.5);
  // Both ends belong to the interval, with density 1 / (2 - 0) = 0.5; the next double above 2 is
  // already outside.
  EXPECT_EQ(likelihood(UniformDistribution<double>{0.0, 2.0}, 2.0), 0.5);
  EXPECT_EQ(likelihood(UniformDistribution<double>{0.0, 2.0}, std::nextafter(2.0, 3.0)), 0.0);
  // Reversed bounds contain no point, so the density is 0, while an interval of zero width has
  // infinite density at its one point.
  EXPECT_EQ(likelihood(UniformDistribution<double>{3.0, 1.0}, 2.0), 0.0);
  EXPECT_EQ(likelihood(UniformDistribution<double>{1.0, 1.0}, 1.0), inf);
  EXPECT_EQ(likelihood(unitUniformDistribution, 0.0), 1.0);
  EXPECT_EQ(likelihood(unitUniformDistribution, 1.0), 1.0);
  EXPECT_EQ(likelihood(unitUniformDistribution, -0.5), 0.0);
  EXPECT_EQ(likelihood(BernoulliDistribution{0.25}, 1), 0.25);
  EXPECT_EQ(likelihood(BernoulliDistribution{0.25}, 0), 0.75);
  EXPECT_EQ(likelihood(BernoulliDistribution{0.25}, 2), 0.0);
  // A number between the two outcomes is impossible and gets 0; it is not rounded or converted to
  // true.
  EXPECT_EQ(likelihood(BernoulliDistribution{0.25}, 0.5), 0.0);
  EXPECT_EQ(likelihood(BernoulliDistribution{0.25}, 1.0), 0.25);
  EXPECT_EQ(likelihood(BernoulliDistribution{0.25}, true), 0.25);
  EXPECT_EQ(likelihood(BernoulliDistribution{0.25}, false), 0.75);
  EXPECT_EQ(likelihood(ExponentialDistribution{2.0}, 0.0), 2.0);
  // No test of x against 0: the density formula applies at negative x too.
  EXPECT_EQ(likelihood(ExponentialDistribution{2.0}, -1.0), 14.7781121978613);
  EXPECT_EQ(likelihood(Surely<int>{3}, 3), 1.0);
  EXPECT_EQ(likelihood(Surely<int>{3}, 4), 0.0);
}

TEST(ExpectedValue, Means) {
  // The mean is n * p, here 8 * 0.25 = 2.
  EXPECT_EQ(expectedValue(BinomialDistribution{0.25, 8}), 2.0);
  EXPECT_EQ(expectedValue(UniformDistribution<double>{1.0, 4.0}), 2.5);
  EXPECT_EQ(expectedValue(ExponentialDistribution{4.0}), 0.25);
  // The mean is 1 / rate, so a zero rate gives infinity and not an error.
  EXPECT_EQ(expectedValue(ExponentialDistribution{0.0}), std::numeric_limits<double>::infinity());
  EXPECT_EQ(expectedValue(BernoulliDistribution{0.3}), 0.3);
  EXPECT_EQ(expectedValue(Surely<int>{5}), 5);
}

}  // namespace
}  // namespace kestrova
