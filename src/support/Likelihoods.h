#pragma once
// Likelihoods and expected values of distribution values, and the exact
// binomial coefficient.
//
// `likelihood(d, x)` is the probability of x (discrete distributions) or its
// density (continuous ones); `expectedValue(d)` is the mean. Both are plain
// overloads per distribution and value type, pure, drawing nothing, safe from
// any thread.

#include <cstdint>

#include "support/Distributions.h"
#include "support/Natural.h"

namespace kestrova {

// C(n, k) exactly: 1 when k = 0 (any n); 0 when n = 0 or k > n >= 0; fails
// naming `binomial` for n < 0 with k != 0, or n > 0 with k < 0.
Natural binomial(int64_t n, int64_t k);

template <class T>
double likelihood(const Surely<T>& d, const T& x) {
  return d.value == x ? 1.0 : 0.0;
}

double likelihood(const BernoulliDistribution& d, double x);
double likelihood(const BernoulliDistribution& d, int32_t x);
double likelihood(const BernoulliDistribution& d, bool x);
double likelihood(const UniformDistribution<double>& d, double x);
double likelihood(const UnitUniformDistribution& d, double x);
// rate * e^-(rate * x) for every x, negative x included.
double likelihood(const ExponentialDistribution& d, double x);
// C(n, k) * p^k * (1 - p)^(n - k). p must be 0, 1 or strictly between;
// otherwise fails with "likelihood of BinomialDistribution: " and p's text.
double likelihood(const BinomialDistribution& d, int32_t k);

template <class T>
T expectedValue(const Surely<T>& d) {
  return d.value;
}

double expectedValue(const BernoulliDistribution& d);
double expectedValue(const ExponentialDistribution& d);
double expectedValue(const BinomialDistribution& d);
double expectedValue(const UniformDistribution<double>& d);

}  // namespace kestrova
