#pragma once
// Conversions between numbers and bit lists, and bit lists as text.
//
// A bit list is a std::vector<bool>; element i is bit i, of weight 2^i: the
// first element is the least significant bit. Every place that turns bits
// into numbers or numbers into bits uses this order. Bit i of a fixed-width
// type is 0 for every i at or above its width.
//
// Pure functions; safe from any thread.

#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "support/Error.h"

namespace kestrova {

using BitList = std::vector<bool>;

// [bit 0 of x, ..., bit n-1 of x]; positions at or above T's width are false;
// empty for n <= 0.
template <class T>
BitList toBits(int32_t n, T x) {
  static_assert(std::is_integral_v<T>);
  using U = std::make_unsigned_t<T>;
  constexpr int32_t width = std::numeric_limits<U>::digits;
  const U ux = static_cast<U>(x);
  BitList bits;
  if (n <= 0) return bits;
  bits.reserve(static_cast<std::size_t>(n));
  for (int32_t i = 0; i < n; ++i) bits.push_back(i < width && ((ux >> i) & 1u) != 0);
  return bits;
}

// The number whose bit i is bits[i]; bits beyond T's width are lost.
template <class T>
T fromBits(const BitList& bits) {
  static_assert(std::is_integral_v<T>);
  using U = std::make_unsigned_t<T>;
  constexpr std::size_t width = std::numeric_limits<U>::digits;
  U v = 0;
  for (std::size_t i = 0; i < bits.size() && i < width; ++i)
    if (bits[i]) v = static_cast<U>(v | (U{1} << i));
  return static_cast<T>(v);
}

// The number with exactly the listed bits set (order and repeats do not
// matter). Positions at or above T's width set nothing; a negative position
// fails.
template <class T, class I>
T fromBitIndices(const std::vector<I>& positions) {
  static_assert(std::is_integral_v<T> && std::is_integral_v<I>);
  using U = std::make_unsigned_t<T>;
  constexpr long long width = std::numeric_limits<U>::digits;
  U v = 0;
  for (I i : positions) {
    if constexpr (std::is_signed_v<I>) {
      if (i < 0) failIn("fromBitIndices", "negative bit position " + std::to_string(i));
    }
    if (static_cast<unsigned long long>(i) < static_cast<unsigned long long>(width))
      v = static_cast<U>(v | (U{1} << i));
  }
  return static_cast<T>(v);
}

// The value of the bit list in lower-case hexadecimal, no prefix or leading
// zeros; "0" for the value 0.
std::string showAsHex(const BitList& bits);

// "0" for each false, "1" for each true, in list order.
std::string showAs01s(const BitList& bits);

}  // namespace kestrova
