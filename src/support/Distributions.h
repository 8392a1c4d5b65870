#pragma once
// Distribution values and sampling.
//
// A distribution is a small immutable value describing how to draw something
// at random. Sampling is the trait `Sample<D, R>`: for a distribution type D
// and a result type R it has
//     static R pull(Generator& gen, const D& d);
// a random computation drawing one R. There is at most one specialisation per
// (D, R) pair, and a distribution may have several result types (a Bernoulli
// trial yields int32_t, double or bool). Other subsystems add their own
// specialisations (random bit strings for UniformBits, mutation lists, eggs,
// ...) beside the ones here; `pullSample` and `pullSampleList` work with all.
//
//     pullSample<bool>(gen, BernoulliDistribution{0.25})      // result named
//     pullSample(gen, UniformDistribution<int32_t>{0, 9})    // the default one
//
// The default result, where a distribution has one natural result, is
// `SampleResult<D>::type`.
//
// The number of unit doubles each sampler consumes, and their order, is part
// of its contract: seeded runs replay bit for bit. Every sampler draws all of
// its unit doubles before it returns. No field is validated when a value is
// built; the samplers apply their formulas to any field values, except that a
// negative rate of DiscretizedPoissonProcess, which would never end, fails.
//
// Distribution values are immutable and may be shared between threads.

#include <cmath>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/BitUtil.h"
#include "support/CSFMT.h"
#include "support/Error.h"
#include "support/Record.h"

namespace kestrova {

// A single trial that succeeds with probability p.
struct BernoulliDistribution {
  double p;
  bool operator==(const BernoulliDistribution&) const = default;
};

// Successes in n independent trials with probability p (p first, n second).
struct BinomialDistribution {
  double p;
  int32_t n;
  bool operator==(const BinomialDistribution&) const = default;
};

// Exponential waiting time with the given rate (mean 1 / rate).
struct ExponentialDistribution {
  double rate;
  bool operator==(const ExponentialDistribution&) const = default;
  auto operator<=>(const ExponentialDistribution&) const = default;
};

// Events of a Poisson process at `rate` events per position over `length`
// positions. Sampled as positions (std::vector<int32_t>) or as one flag per
// position (BitList).
struct DiscretizedPoissonProcess {
  double rate;
  int32_t length;
  bool operator==(const DiscretizedPoissonProcess&) const = default;
  auto operator<=>(const DiscretizedPoissonProcess&) const = default;
};

// n independent fair bits.
struct UniformBits {
  int32_t n;
  bool operator==(const UniformBits&) const = default;
  auto operator<=>(const UniformBits&) const = default;
};

// Uniform over lo..hi: both ends included for integral T; lo <= x < hi for
// floating T.
template <class T>
struct UniformDistribution {
  T lo;
  T hi;
};

// A uniform double in [0, 1).
struct UnitUniformDistribution {
  bool operator==(const UnitUniformDistribution&) const = default;
  auto operator<=>(const UnitUniformDistribution&) const = default;
};
inline constexpr UnitUniformDistribution unitUniformDistribution{};

// Uniform over every value of a bounded integral result type.
struct UniformFullRangeDistribution {
  bool operator==(const UniformFullRangeDistribution&) const = default;
  auto operator<=>(const UniformFullRangeDistribution&) const = default;
};

// Always `value`.
template <class T>
struct Surely {
  T value;
};

// `first` with probability p, otherwise `second`.
template <class A, class B>
struct Alternative {
  double p;
  A first;
  B second;
};

// Text forms: the name and each field after one blank, negative fields in
// parentheses ("BinomialDistribution (-0.5) (-3)"); the whole wrapped when it
// stands as a field of another value; field-less ones as their bare names.
void showsPrec(int d, const BernoulliDistribution& v, std::string& out);
void showsPrec(int d, const BinomialDistribution& v, std::string& out);
void showsPrec(int d, const ExponentialDistribution& v, std::string& out);
void showsPrec(int d, const DiscretizedPoissonProcess& v, std::string& out);
void showsPrec(int d, const UniformBits& v, std::string& out);
void showsPrec(int d, const UnitUniformDistribution& v, std::string& out);
void showsPrec(int d, const UniformFullRangeDistribution& v, std::string& out);

// Parses: exactly what the text forms write, with white space and redundant
// parentheses allowed (read through readAt / readM of support/Read.h).
class Parser;
bool readBare(Parser& p, int d, BernoulliDistribution& v);
bool readBare(Parser& p, int d, BinomialDistribution& v);
bool readBare(Parser& p, int d, ExponentialDistribution& v);
bool readBare(Parser& p, int d, DiscretizedPoissonProcess& v);
bool readBare(Parser& p, int d, UniformBits& v);
bool readBare(Parser& p, int d, UnitUniformDistribution& v);
bool readBare(Parser& p, int d, UniformFullRangeDistribution& v);

// Also distributions: std::pair of two distributions (sampled first, then
// second), std::vector<E> (one element picked uniformly) and BoundedArray<E>
// (one element picked uniformly over the array's index bounds).

template <class D, class R>
struct Sample;  // specialised per (distribution, result) pair

template <class D>
struct SampleResult {};  // `type`: the default result, where there is one

template <class R, class D>
R pullSample(Generator& gen, const D& d) {
  return Sample<D, R>::pull(gen, d);
}

template <class D, class R = typename SampleResult<D>::type>
R pullSample(Generator& gen, const D& d) {
  return Sample<D, R>::pull(gen, d);
}

// n samples in draw order; nothing is drawn for n <= 0.
template <class R, class D>
std::vector<R> pullSampleList(Generator& gen, int32_t n, const D& d) {
  std::vector<R> out;
  for (int32_t i = 0; i < n; ++i) {
    R sample = Sample<D, R>::pull(gen, d);
    out.push_back(std::move(sample));
  }
  return out;
}

template <class D, class R = typename SampleResult<D>::type>
std::vector<R> pullSampleList(Generator& gen, int32_t n, const D& d) {
  return pullSampleList<R, D>(gen, n, d);
}

// The same samples as pullSampleList, each complete as soon as drawn (every
// value here is complete when built). A negative count fails.
template <class R, class D>
std::vector<R> pullSampleListDS(Generator& gen, int32_t n, const D& d) {
  if (n < 0) failIn("pullSampleListDS", "negative count " + std::to_string(n));
  return pullSampleList<R, D>(gen, n, d);
}

template <class D, class R = typename SampleResult<D>::type>
std::vector<R> pullSampleListDS(Generator& gen, int32_t n, const D& d) {
  return pullSampleListDS<R, D>(gen, n, d);
}

namespace detail {

// lo + floor(u * (hi - lo + 1)), the range size taken in arithmetic wide
// enough for the full range of T (so the full 32-bit range does not wrap to
// an empty one); the sum wraps back into T.
template <class T>
T uniformIntegral(Generator& gen, T lo, T hi) {
  static_assert(std::is_integral_v<T>);
  if constexpr (sizeof(T) <= 4) {
    const int64_t size = static_cast<int64_t>(hi) - static_cast<int64_t>(lo) + 1;
    const double sizeD = static_cast<double>(size);
    const double u = randomUnitDouble(gen);
    const int64_t offset = static_cast<int64_t>(std::floor(u * sizeD));
    return static_cast<T>(static_cast<uint64_t>(static_cast<int64_t>(lo)) +
                          static_cast<uint64_t>(offset));
  } else {
    __extension__ using Wide = __int128;
    const Wide size = static_cast<Wide>(hi) - static_cast<Wide>(lo) + 1;
    const double sizeD = static_cast<double>(size);
    const double u = randomUnitDouble(gen);
    Wide offset = static_cast<Wide>(std::floor(u * sizeD));
    // Doubles round ranges above 2^53; keep the offset inside the range.
    if (size > 0 && offset >= size) offset = size - 1;
    if (size < 0 && offset <= size) offset = size + 1;
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(static_cast<U>(lo) + static_cast<U>(offset)));
  }
}

// The gap to the next event: -(ln u) / rate rounded half to even; nullopt when
// that is not finite or does not fit int32_t (larger than any remainder).
std::optional<int32_t> drawPoissonGap(Generator& gen, double rate);

}  // namespace detail

// --- Implementations -------------------------------------------------------

template <class T>
struct Sample<Surely<T>, T> {
  static T pull(Generator&, const Surely<T>& d) { return d.value; }
};
template <class T>
struct SampleResult<Surely<T>> {
  using type = T;
};

template <>
struct Sample<UnitUniformDistribution, double> {
  static double pull(Generator& gen, const UnitUniformDistribution&) { return randomUnitDouble(gen); }
};
template <>
struct SampleResult<UnitUniformDistribution> {
  using type = double;
};

template <class R>
struct Sample<UniformFullRangeDistribution, R> {
  static_assert(std::is_integral_v<R>, "the full-range uniform draws integral types");
  static R pull(Generator& gen, const UniformFullRangeDistribution&) { return randomInt<R>(gen); }
};

template <>
struct Sample<BernoulliDistribution, bool> {
  static bool pull(Generator& gen, const BernoulliDistribution& d) { return randomUnitDouble(gen) < d.p; }
};
template <>
struct Sample<BernoulliDistribution, int32_t> {
  static int32_t pull(Generator& gen, const BernoulliDistribution& d) {
    return randomUnitDouble(gen) < d.p ? 1 : 0;
  }
};
template <>
struct Sample<BernoulliDistribution, double> {
  static double pull(Generator& gen, const BernoulliDistribution& d) {
    return randomUnitDouble(gen) < d.p ? 1.0 : 0.0;
  }
};

template <>
struct Sample<ExponentialDistribution, double> {
  static double pull(Generator& gen, const ExponentialDistribution& d) {
    const double u = randomUnitDouble(gen);
    return -std::log(u) / d.rate;
  }
};
template <>
struct SampleResult<ExponentialDistribution> {
  using type = double;
};

// n unit doubles when n > 0, none otherwise.
template <>
struct Sample<BinomialDistribution, int32_t> {
  static int32_t pull(Generator& gen, const BinomialDistribution& d) {
    int32_t successes = 0;
    DrawCursor draws(gen);
    for (int32_t i = 0; i < d.n; ++i)
      if (draws.next() < d.p) ++successes;
    return successes;
  }
};
template <>
struct SampleResult<BinomialDistribution> {
  using type = int32_t;
};

template <class T>
struct Sample<UniformDistribution<T>, T> {
  static T pull(Generator& gen, const UniformDistribution<T>& d) {
    if constexpr (std::is_integral_v<T>) {
      return detail::uniformIntegral<T>(gen, d.lo, d.hi);
    } else {
      static_assert(std::is_floating_point_v<T>);
      const T u = static_cast<T>(randomUnitDouble(gen));
      return d.lo + u * (d.hi - d.lo);
    }
  }
};
template <class T>
struct SampleResult<UniformDistribution<T>> {
  using type = T;
};

// The element at a position drawn uniformly over 0..size-1 (one unit double).
// An empty sequence fails after the draw.
template <class E>
struct Sample<std::vector<E>, E> {
  static E pull(Generator& gen, const std::vector<E>& seq) {
    const int64_t last = static_cast<int64_t>(seq.size()) - 1;
    const int64_t i = detail::uniformIntegral<int64_t>(gen, 0, last);
    if (i < 0 || i > last)
      failIn("pullSample", "index " + std::to_string(i) + " out of range for a sequence of length " +
                               std::to_string(seq.size()));
    return seq[static_cast<std::size_t>(i)];
  }
};
template <class E>
struct SampleResult<std::vector<E>> {
  using type = E;
};

// The element at an index drawn uniformly over the bounds lower..upper, at
// the signed integer type (one unit double). An index without an element (an
// empty array: the index is then the lower bound) fails after the draw.
template <class E>
struct Sample<BoundedArray<E>, E> {
  static E pull(Generator& gen, const BoundedArray<E>& a) {
    const int32_t i = detail::uniformIntegral<int32_t>(gen, a.lower, a.upper);
    const int64_t offset = int64_t{i} - a.lower;
    if (i < a.lower || i > a.upper || offset >= static_cast<int64_t>(a.elements.size()))
      failIn("pullSample", "index " + std::to_string(i) + " out of range (" + std::to_string(a.lower) + "," +
                               std::to_string(a.upper) + ")");
    return a.elements[static_cast<std::size_t>(offset)];
  }
};
template <class E>
struct SampleResult<BoundedArray<E>> {
  using type = E;
};

template <class D1, class D2, class R1, class R2>
struct Sample<std::pair<D1, D2>, std::pair<R1, R2>> {
  static std::pair<R1, R2> pull(Generator& gen, const std::pair<D1, D2>& d) {
    R1 first = Sample<D1, R1>::pull(gen, d.first);
    R2 second = Sample<D2, R2>::pull(gen, d.second);
    return {std::move(first), std::move(second)};
  }
};
template <class D1, class D2>
struct SampleResult<std::pair<D1, D2>> {
  using type = std::pair<typename SampleResult<D1>::type, typename SampleResult<D2>::type>;
};

template <class A, class B, class R>
struct Sample<Alternative<A, B>, R> {
  static R pull(Generator& gen, const Alternative<A, B>& d) {
    const double u = randomUnitDouble(gen);
    if (u < d.p) return Sample<A, R>::pull(gen, d.first);
    return Sample<B, R>::pull(gen, d.second);
  }
};
template <class A, class B>
struct SampleResult<Alternative<A, B>> {
  using type = typename SampleResult<A>::type;
};

// floor(n / 32) + 1 words (one unit double each) for n >= 0, none for n < 0;
// the first n bits of the words, least significant bit first.
template <>
struct Sample<UniformBits, BitList> {
  static BitList pull(Generator& gen, const UniformBits& d);
};

// Positions: one unit double per event plus one for the gap that ends the list.
template <>
struct Sample<DiscretizedPoissonProcess, std::vector<int32_t>> {
  static std::vector<int32_t> pull(Generator& gen, const DiscretizedPoissonProcess& d);
};

// One flag per position, true at events; the first gap is always drawn.
template <>
struct Sample<DiscretizedPoissonProcess, BitList> {
  static BitList pull(Generator& gen, const DiscretizedPoissonProcess& d);
};

}  // namespace kestrova
