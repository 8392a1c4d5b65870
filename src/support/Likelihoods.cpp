#include "support/Likelihoods.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "support/DoubleText.h"
#include "support/Error.h"

namespace kestrova {

namespace {

// base^exponent by repeated squaring over the exponent's bits, lowest first
// (exponent >= 1). Never through logarithms: the rounding is part of the
// result.
double integerPower(double base, int64_t exponent) {
  double result = 1.0;
  bool first = true;
  for (;;) {
    if (exponent & 1) {
      result = first ? base : result * base;
      first = false;
    }
    exponent >>= 1;
    if (exponent == 0) return result;
    base = base * base;
  }
}

}  // namespace

Natural binomial(int64_t n, int64_t k) {
  if (k == 0) return Natural(1);
  if (n == 0) return Natural(0);
  if (n < 0 || k < 0)
    failIn("binomial", "undefined for n = " + std::to_string(n) + ", k = " + std::to_string(k));
  if (k > n) return Natural(0);
  // C(n, k) = C(n - 1, k - 1) * n / k, unrolled from the bottom; by symmetry
  // the shorter of the two descents gives the same exact value.
  const int64_t m = std::min(k, n - k);
  Natural c(1);
  for (int64_t i = 1; i <= m; ++i) {
    c.multiplyBy(static_cast<uint64_t>(n - m + i));
    c.divideBy(static_cast<uint64_t>(i));
  }
  return c;
}

double likelihood(const BernoulliDistribution& d, double x) {
  if (x == 1.0) return d.p;
  if (x == 0.0) return 1.0 - d.p;
  return 0.0;
}

double likelihood(const BernoulliDistribution& d, int32_t x) {
  if (x == 1) return d.p;
  if (x == 0) return 1.0 - d.p;
  return 0.0;
}

double likelihood(const BernoulliDistribution& d, bool x) { return x ? d.p : 1.0 - d.p; }

double likelihood(const UniformDistribution<double>& d, double x) {
  if (x < d.lo || x > d.hi) return 0.0;
  return 1.0 / (d.hi - d.lo);
}

double likelihood(const UnitUniformDistribution&, double x) {
  if (x < 0.0 || x > 1.0) return 0.0;
  return 1.0;
}

double likelihood(const ExponentialDistribution& d, double x) {
  return d.rate * std::exp(-(d.rate * x));
}

double likelihood(const BinomialDistribution& d, int32_t k) {
  const double p = d.p;
  const int32_t n = d.n;
  if (p == 1.0) return k == n ? 1.0 : 0.0;
  if (p == 0.0) return k == 0 ? 1.0 : 0.0;
  if (!(p > 0.0 && p < 1.0)) failIn("likelihood of BinomialDistribution", doubleText(p));
  if (k < 0 || k > n) return 0.0;
  const int64_t rest = static_cast<int64_t>(n) - k;
  // A coefficient beyond the double range would make the product infinite or
  // NaN; such coefficients are only evaluated in log space. ln C(n, k) from
  // lgamma decides, with a margin, before anything huge is built.
  const double logC = std::lgamma(static_cast<double>(n) + 1.0) - std::lgamma(static_cast<double>(k) + 1.0) -
                      std::lgamma(static_cast<double>(rest) + 1.0);
  if (logC < 712.0) {
    const double c = binomial(n, k).toDouble();
    if (std::isfinite(c)) {
      const double a = k == 0 ? 1.0 : integerPower(p, k);
      const double b = rest == 0 ? 1.0 : integerPower(1.0 - p, rest);
      return (c * a) * b;
    }
  }
  return std::exp(logC + static_cast<double>(k) * std::log(p) + static_cast<double>(rest) * std::log1p(-p));
}

double expectedValue(const BernoulliDistribution& d) { return d.p; }
double expectedValue(const ExponentialDistribution& d) { return 1.0 / d.rate; }
double expectedValue(const BinomialDistribution& d) { return d.p * static_cast<double>(d.n); }
double expectedValue(const UniformDistribution<double>& d) { return (d.lo + d.hi) / 2.0; }


}  // namespace kestrova
