#include "support/Natural.h"

#include <algorithm>
#include <cmath>

#include "support/Error.h"

namespace kestrova {

namespace {
__extension__ using U128 = unsigned __int128;
}

Natural::Natural(uint64_t value) {
  while (value != 0) {
    limbs_.push_back(static_cast<uint32_t>(value));
    value >>= 32;
  }
}

void Natural::trim() {
  while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
}

void Natural::multiplyBy(uint64_t factor) {
  // The carry stays below 2^64 and each product sum below 2^96, so U128 cannot overflow; what is
  // left over may need two more limbs.
  U128 carry = 0;
  for (uint32_t& limb : limbs_) {
    const U128 product = static_cast<U128>(limb) * factor + carry;
    limb = static_cast<uint32_t>(product);
    carry = product >> 32;
  }
  while (carry != 0) {
    limbs_.push_back(static_cast<uint32_t>(carry));
    carry >>= 32;
  }
  trim();
}

uint64_t Natural::divideBy(uint64_t divisor) {
  if (divisor == 0) failIn("Natural", "division by zero");
  U128 remainder = 0;
  for (std::size_t i = limbs_.size(); i-- > 0;) {
    // remainder is below divisor, so the quotient is below 2^32 and fits the limb.
    const U128 current = (remainder << 32) | limbs_[i];
    limbs_[i] = static_cast<uint32_t>(current / divisor);
    remainder = current % divisor;
  }
  trim();
  return static_cast<uint64_t>(remainder);
}

double Natural::toDouble() const {
  if (limbs_.empty()) return 0.0;
  const std::size_t bits = 32 * (limbs_.size() - 1) + (32 - static_cast<std::size_t>(__builtin_clz(limbs_.back())));
  if (bits <= 64) {
    uint64_t v = 0;
    for (std::size_t i = limbs_.size(); i-- > 0;) v = (v << 32) | limbs_[i];
    return static_cast<double>(v);  // correctly rounded
  }
  // Smaller values that still exceed the double range become infinity in ldexp.
  if (bits > 1100) return INFINITY;
  // The top 64 bits, with every lower bit folded into the last one as a
  // sticky bit: 64 bits leave room enough for the rounding to stay correct.
  const std::size_t shift = bits - 64;
  uint64_t top = 0;
  bool sticky = false;
  for (std::size_t bit = 0; bit < bits; ++bit) {
    const bool set = (limbs_[bit / 32] >> (bit % 32)) & 1u;
    if (bit < shift) {
      sticky = sticky || set;
    } else if (set) {
      top |= uint64_t{1} << (bit - shift);
    }
  }
  if (sticky) top |= 1;
  return std::ldexp(static_cast<double>(top), static_cast<int>(shift));
}

std::string Natural::toString() const {
  if (limbs_.empty()) return "0";
  Natural rest = *this;
  std::string digits;
  while (!rest.isZero()) {
    uint64_t chunk = rest.divideBy(1000000000u);
    for (int i = 0; i < 9; ++i) {
      digits.push_back(static_cast<char>('0' + chunk % 10));
      chunk /= 10;
      // Only the top chunk stops early; lower ones keep their zeros. 1000000005 gives chunks 5 and
      // 1, so 500000000 and then 1 before reversing.
      if (rest.isZero() && chunk == 0) break;
    }
  }
  std::reverse(digits.begin(), digits.end());
  return digits;
}

}  // namespace kestrova
