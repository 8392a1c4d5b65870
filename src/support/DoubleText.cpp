#include "support/DoubleText.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "support/Error.h"
#include "support/Show.h"

namespace kestrova {

namespace {

// Just enough unsigned big-integer arithmetic for digit generation, in
// fixed storage (no allocation). The numbers stay below 2^1140: the value
// scaled by at most 10^324, times 4, times 10 during generation.
class Big {
 public:
  Big() = default;
  explicit Big(std::uint64_t v) {
    while (v != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(v));
      v >>= 32;
    }
  }

  void mulSmall(std::uint32_t m) {
    std::uint64_t carry = 0;
    for (auto& l : limbs_) {
      const std::uint64_t t = static_cast<std::uint64_t>(l) * m + carry;
      l = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
  }

  void mulPow10(int n) {
    for (; n >= 9; n -= 9) mulSmall(1000000000u);
    static constexpr std::uint32_t kSmall[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    if (n > 0) mulSmall(kSmall[n]);
  }

  void shiftLeft(unsigned bits) {
    if (limbs_.size() == 0) return;
    const unsigned whole = bits / 32;
    const unsigned part = bits % 32;
    if (part != 0) {
      std::uint32_t carry = 0;
      for (auto& l : limbs_) {
        const std::uint32_t next = l >> (32 - part);
        l = (l << part) | carry;
        carry = next;
      }
      if (carry != 0) limbs_.push_back(carry);
    }
    limbs_.prependZeros(whole);
  }

  void add(const Big& o) {
    if (limbs_.size() < o.limbs_.size()) limbs_.resize(o.limbs_.size(), 0u);
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      const std::uint64_t t = static_cast<std::uint64_t>(limbs_[i]) + (i < o.limbs_.size() ? o.limbs_[i] : 0u) + carry;
      limbs_[i] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
  }

  // *this -= o; requires *this >= o.
  void sub(const Big& o) {
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      std::int64_t t = static_cast<std::int64_t>(limbs_[i]) - (i < o.limbs_.size() ? o.limbs_[i] : 0u) - borrow;
      borrow = t < 0 ? 1 : 0;
      if (t < 0) t += static_cast<std::int64_t>(1) << 32;
      limbs_[i] = static_cast<std::uint32_t>(t);
    }
    trim();
  }

  friend int compare(const Big& a, const Big& b) {
    if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
    for (std::size_t i = a.limbs_.size(); i-- > 0;) {
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    }
    return 0;
  }

 private:
  void trim() {
    while (limbs_.size() != 0 && limbs_.back() == 0) limbs_.pop_back();
  }

  // The limbs, least significant first; a broken bound is a bug here, so
  // it stops loudly rather than writing past the storage.
  class Limbs {
   public:
    std::size_t size() const { return size_; }
    std::uint32_t& operator[](std::size_t i) { return data_[i]; }
    std::uint32_t operator[](std::size_t i) const { return data_[i]; }
    std::uint32_t* begin() { return data_; }
    std::uint32_t* end() { return data_ + size_; }
    std::uint32_t back() const { return data_[size_ - 1]; }
    void pop_back() { --size_; }
    void push_back(std::uint32_t v) {
      grow(size_ + 1);
      data_[size_ - 1] = v;
    }
    void resize(std::size_t n, std::uint32_t fill) {
      grow(n);
      for (std::size_t i = size_; i < n; ++i) data_[i] = fill;
      size_ = n;
    }
    void prependZeros(std::size_t n) {
      if (n == 0) return;
      const std::size_t old = size_;
      grow(size_ + n);
      for (std::size_t i = old; i-- > 0;) data_[i + n] = data_[i];
      for (std::size_t i = 0; i < n; ++i) data_[i] = 0;
    }

   private:
    void grow(std::size_t n) {
      if (n > kCapacity) failIn("shortestDigits", "big integer out of range");
      if (n > size_) size_ = n;
    }
    static constexpr std::size_t kCapacity = 40;
    std::uint32_t data_[kCapacity] = {};
    std::size_t size_ = 0;
  };
  Limbs limbs_;
};

Big sum(Big a, const Big& b) {
  a.add(b);
  return a;
}

}  // namespace

DecimalDigits shortestDigits(double magnitude) {
  DecimalDigits result;
  if (magnitude == 0) {
    result.digits.push_back('0');
    return result;
  }
  // magnitude = f * 2^e with the raw mantissa (subnormals keep e = -1074).
  const auto bits = std::bit_cast<std::uint64_t>(magnitude);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  constexpr int kMinExp = -1074;
  constexpr std::uint64_t kHidden = std::uint64_t{1} << 52;
  const std::uint64_t f = biased == 0 ? fraction : (fraction | kHidden);
  const int e = biased == 0 ? kMinExp : biased - 1075;

  // value = r / s; the half-way points lie at (r - mDn) / s and (r + mUp) / s.
  // The gap below is half the gap above at a power of two (except where the
  // neighbour below is subnormal and spaced the same).
  Big r, s, mUp, mDn;
  if (e >= 0) {
    Big be(1);
    be.shiftLeft(static_cast<unsigned>(e));
    if (f == kHidden) {
      r = Big(f), r.shiftLeft(static_cast<unsigned>(e) + 2);
      s = Big(4);
      mUp = be, mUp.shiftLeft(1);
      mDn = be;
    } else {
      r = Big(f), r.shiftLeft(static_cast<unsigned>(e) + 1);
      s = Big(2);
      mUp = be;
      mDn = be;
    }
  } else if (e > kMinExp && f == kHidden) {
    r = Big(f), r.shiftLeft(2);
    s = Big(1), s.shiftLeft(static_cast<unsigned>(-e) + 2);
    mUp = Big(2);
    mDn = Big(1);
  } else {
    r = Big(f), r.shiftLeft(1);
    s = Big(1), s.shiftLeft(static_cast<unsigned>(-e) + 1);
    mUp = Big(1);
    mDn = Big(1);
  }

  // k: the smallest n with (r + mUp) / s <= 10^n. The estimate from the
  // binary exponent never exceeds it; step up from there.
  const int log2Floor = e + (63 - std::countl_zero(f));
  int k = static_cast<int>(std::floor(log2Floor * 0.30102999566398114));
  const Big high = sum(r, mUp);
  for (;; ++k) {
    if (k >= 0) {
      Big scaled = s;
      scaled.mulPow10(k);
      if (compare(high, scaled) <= 0) break;
    } else {
      Big scaled = high;
      scaled.mulPow10(-k);
      if (compare(scaled, s) <= 0) break;
    }
  }
  if (k >= 0) {
    s.mulPow10(k);
  } else {
    r.mulPow10(-k);
    mUp.mulPow10(-k);
    mDn.mulPow10(-k);
  }

  // Generate digits until the remainder falls strictly within a half-way
  // gap: low when the digits so far lie above the lower half-way point,
  // high when rounding the last digit up lies below the upper one.
  for (;;) {
    r.mulSmall(10);
    mUp.mulSmall(10);
    mDn.mulSmall(10);
    int digit = 0;
    while (compare(r, s) >= 0) {
      r.sub(s);
      ++digit;
    }
    const bool low = compare(r, mDn) < 0;
    const bool high = compare(sum(r, mUp), s) > 0;
    if (!low && !high) {
      result.digits += static_cast<char>('0' + digit);
      continue;
    }
    if (low && high) {
      Big twice = r;
      twice.mulSmall(2);
      if (compare(twice, s) >= 0) ++digit;  // nearer, or a tie: the larger digit
    } else if (high) {
      ++digit;
    }
    result.digits += static_cast<char>('0' + digit);
    break;
  }
  result.exponent = k;
  return result;
}

std::optional<double> appendSignOrSpecial(double x, const char* nanText, std::string& out) {
  if (std::isnan(x)) {
    out += nanText;
    return std::nullopt;
  }
  if (std::signbit(x)) {
    out += '-';
    x = -x;
  }
  if (std::isinf(x)) {
    out += "Infinity";
    return std::nullopt;
  }
  return x;
}

void appendDigitsWithPoint(const std::string& digits, std::size_t whole, std::string& out) {
  if (digits.size() <= whole) {
    out += digits;
    out.append(whole - digits.size(), '0');
    out += ".0";
  } else {
    out.append(digits, 0, whole);
    out += '.';
    out.append(digits, whole, std::string::npos);
  }
}

void appendDoubleText(double value, std::string& out) {
  const std::optional<double> magnitude = appendSignOrSpecial(value, "NaN", out);
  if (!magnitude) return;
  const double x = *magnitude;
  if (x == 0) {
    out += "0.0";
    return;
  }
  const DecimalDigits dd = shortestDigits(x);
  const std::string& ds = dd.digits;
  const int k = dd.exponent;
  if (k >= 0 && k <= 7) {
    if (k == 0) {
      out += "0.";
      out += ds;
      return;
    }
    appendDigitsWithPoint(ds, static_cast<std::size_t>(k), out);
    return;
  }
  out += ds[0];
  out += '.';
  if (ds.size() == 1) {
    out += '0';
  } else {
    out.append(ds, 1, std::string::npos);
  }
  out += 'e';
  showsPrec(kPrecTop, k - 1, out);
}

std::string doubleText(double x) {
  std::string out;
  appendDoubleText(x, out);
  return out;
}

void showsPrec(int d, double value, std::string& out) {
  const bool wrap = d > 6 && !std::isnan(value) && std::signbit(value);
  if (wrap) out += '(';
  appendDoubleText(value, out);
  if (wrap) out += ')';
}

}  // namespace kestrova
