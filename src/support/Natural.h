#pragma once
// An arbitrary-precision natural number, just large enough an arithmetic for
// exact binomial coefficients: multiply and exactly divide by a 64-bit
// factor, compare, convert to a correctly rounded double and to decimal text.
//
// A plain value; safe to share between threads.

#include <cstdint>
#include <string>
#include <vector>

namespace kestrova {

class Natural {
 public:
  Natural() = default;
  explicit Natural(uint64_t value);

  // *this *= factor.
  void multiplyBy(uint64_t factor);
  // *this /= divisor; the caller guarantees the division is exact. Returns
  // the remainder (0 when it was exact).
  uint64_t divideBy(uint64_t divisor);

  bool isZero() const { return limbs_.empty(); }
  // The value, rounded to nearest (ties to even); infinity when too large.
  double toDouble() const;
  std::string toString() const;

  bool operator==(const Natural&) const = default;

 private:
  void trim();
  std::vector<uint32_t> limbs_;  // least significant first, no high zero limbs
};

}  // namespace kestrova
