/*
 * Turns unit doubles into bit lists and event positions, and writes and reads distribution values
 * as text. Both Poisson samplers loop on detail::drawPoissonGap, taking each gap off the positions
 * remaining until a gap exceeds them or has no value. The showsPrec and readBare overloads for a
 * type pass the same constructor name and field order, which must stay matched for written text to
 * read back.
 */
#include "support/Distributions.h"

#include <limits>

#include "support/Read.h"
#include "support/Show.h"

namespace kestrova {

namespace detail {

std::optional<int32_t> drawPoissonGap(Generator& gen, double rate) {
  const double u = randomUnitDouble(gen);
  const double g = -std::log(u) / rate;
  // A u of 0 has an infinite logarithm and a zero rate divides by zero. Both end here, after the
  // one draw, and the callers take nullopt as the end of the events.
  if (!std::isfinite(g)) return std::nullopt;
  // Round half to even without depending on the floating-point rounding mode.
  const double below = std::floor(g);
  const double fraction = g - below;  // exact
  double rounded = below;
  // 2.5 stays 2 because 2 is even, while 3.5 becomes 4.
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0.0)) rounded = below + 1.0;
  // Converting a double outside the int32_t range is undefined, so this test must come before the
  // cast.
  if (rounded < static_cast<double>(std::numeric_limits<int32_t>::min()) ||
      rounded > static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::nullopt;
  return static_cast<int32_t>(rounded);
}

namespace {

// A NaN rate passes, but its first gap is not finite and ends the loop.
void requireRate(const DiscretizedPoissonProcess& d) {
  // A negative rate gives gaps of zero or less: the event loops would never end.
  if (d.rate < 0.0)
    failIn("pullSample", "DiscretizedPoissonProcess with a negative rate never ends");
}

}  // namespace

}  // namespace detail

void showsPrec(int d, const BernoulliDistribution& v, std::string& out) {
  showConstructor(d, out, "BernoulliDistribution", v.p);
}
void showsPrec(int d, const BinomialDistribution& v, std::string& out) {
  showConstructor(d, out, "BinomialDistribution", v.p, v.n);
}
void showsPrec(int d, const ExponentialDistribution& v, std::string& out) {
  showConstructor(d, out, "ExponentialDistribution", v.rate);
}
void showsPrec(int d, const DiscretizedPoissonProcess& v, std::string& out) {
  showConstructor(d, out, "DiscretizedPoissonProcess", v.rate, v.length);
}
void showsPrec(int d, const UniformBits& v, std::string& out) { showConstructor(d, out, "UniformBits", v.n); }
void showsPrec(int d, const UnitUniformDistribution&, std::string& out) {
  showConstructor(d, out, "UnitUniformDistribution");
}
void showsPrec(int d, const UniformFullRangeDistribution&, std::string& out) {
  showConstructor(d, out, "UniformFullRangeDistribution");
}

bool readBare(Parser& p, int d, BernoulliDistribution& v) {
  return readConstructor(p, d, "BernoulliDistribution", v.p);
}
bool readBare(Parser& p, int d, BinomialDistribution& v) {
  return readConstructor(p, d, "BinomialDistribution", v.p, v.n);
}
bool readBare(Parser& p, int d, ExponentialDistribution& v) {
  return readConstructor(p, d, "ExponentialDistribution", v.rate);
}
bool readBare(Parser& p, int d, DiscretizedPoissonProcess& v) {
  return readConstructor(p, d, "DiscretizedPoissonProcess", v.rate, v.length);
}
bool readBare(Parser& p, int d, UniformBits& v) { return readConstructor(p, d, "UniformBits", v.n); }
bool readBare(Parser& p, int d, UnitUniformDistribution&) {
  return readConstructor(p, d, "UnitUniformDistribution");
}
bool readBare(Parser& p, int d, UniformFullRangeDistribution&) {
  return readConstructor(p, d, "UniformFullRangeDistribution");
}

BitList Sample<UniformBits, BitList>::pull(Generator& gen, const UniformBits& d) {
  BitList bits;
  if (d.n < 0) return bits;
  // The count is one word more than needed when n is a multiple of 32: 0 draws one word and 32
  // draws two. Seeded runs depend on that extra draw.
  const int32_t words = d.n / 32 + 1;
  bits.reserve(static_cast<std::size_t>(words) * 32);
  DrawCursor draws(gen);
  for (int32_t i = 0; i < words; ++i) {
    const uint32_t word = draws.nextInt<uint32_t>();
    const BitList wordBits = toBits(32, word);
    bits.insert(bits.end(), wordBits.begin(), wordBits.end());
  }
  // Cuts the surplus from the last word: n = 40 draws 64 bits and keeps the first 40.
  bits.resize(static_cast<std::size_t>(d.n));
  return bits;
}

std::vector<int32_t> Sample<DiscretizedPoissonProcess, std::vector<int32_t>>::pull(
    Generator& gen, const DiscretizedPoissonProcess& d) {
  std::vector<int32_t> positions;
  // Returns without drawing, and before the rate check, so a negative rate with length 0 gives an
  // empty list here.
  if (d.rate == 0.0 || d.length == 0) return positions;
  detail::requireRate(d);
  int32_t position = 0;
  int32_t remaining = d.length;
  for (;;) {
    const std::optional<int32_t> gap = detail::drawPoissonGap(gen, d.rate);
    // Testing before adding keeps position at or below length, so the sum cannot overflow. With
    // length 10, gaps 3, 0, 4, 5 give 3, 3, 7: a zero gap repeats a position, and 5 exceeds the 3
    // remaining.
    if (!gap || *gap > remaining) return positions;
    position += *gap;
    remaining -= *gap;
    positions.push_back(position);
  }
}

BitList Sample<DiscretizedPoissonProcess, BitList>::pull(Generator& gen,
                                                         const DiscretizedPoissonProcess& d) {
  // Unlike the position list, this checks the rate whatever the length. A zero rate still costs
  // one draw and leaves all flags false.
  detail::requireRate(d);
  BitList flags;
  int32_t remaining = d.length;
  for (;;) {
    const std::optional<int32_t> gap = detail::drawPoissonGap(gen, d.rate);
    if (!gap || *gap > remaining) {
      // Pads with false up to length: for length 5, gaps 2, 0, 4 give false, true, true, false,
      // false.
      if (remaining > 0) flags.insert(flags.end(), static_cast<std::size_t>(remaining), false);
      return flags;
    }
    if (*gap == 0) {
      // A gap of 0 counts as 1, so no position is marked twice; with no
      // position left the list ends here, exactly `length` long.
      if (remaining == 0) return flags;
      flags.push_back(true);
      remaining -= 1;
    } else {
      // The event sits on the last of the gap's positions, so a gap of 1 adds no false flag.
      flags.insert(flags.end(), static_cast<std::size_t>(*gap - 1), false);
      flags.push_back(true);
      remaining -= *gap;
    }
  }
}

}  // namespace kestrova
