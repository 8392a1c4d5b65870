#include "bits/BitPacking.h"

#include <string>

#include "support/Error.h"

namespace kestrova {

std::vector<uint8_t> bitsToBytes(const BitList& bits) {
  std::vector<uint8_t> out;
  out.reserve((bits.size() + 7) / 8);
  for (std::size_t i = 0; i < bits.size(); i += 8) {
    const auto last = std::min(bits.size(), i + 8);
    out.push_back(fromBits<uint8_t>(BitList(bits.begin() + static_cast<std::ptrdiff_t>(i),
                                            bits.begin() + static_cast<std::ptrdiff_t>(last))));
  }
  return out;
}

std::vector<int32_t> getByte(int32_t x, int32_t n) {
  if (n < 0) failIn("getByte", "negative byte count " + std::to_string(n));
  std::vector<int32_t> out;
  for (int32_t i = 0; i < n; ++i) {
    out.push_back(x & 255);
    x >>= 8;  // arithmetic: C++20 defines right shifts of negative values
  }
  return out;
}

std::vector<uint8_t> packIntoWords(const BitList& bits) {
  const auto n = static_cast<int32_t>(bits.size());
  const auto count = getByte(n, 4);
  std::vector<uint8_t> out(count.rbegin(), count.rend());
  const auto data = bitsToBytes(bits);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::vector<bool> unpackFromWords(const std::vector<uint8_t>& bytes) {
  const std::size_t head = std::min<std::size_t>(4, bytes.size());
  uint32_t acc = 0;
  for (std::size_t i = 0; i < head; ++i) acc = (acc << 8) | bytes[i];
  const auto n = static_cast<int32_t>(acc);
  std::vector<bool> out;
  if (n <= 0) return out;
  for (std::size_t i = head; i < bytes.size() && out.size() < static_cast<std::size_t>(n); ++i) {
    for (bool b : toBits(8, bytes[i])) {
      if (out.size() == static_cast<std::size_t>(n)) break;
      out.push_back(b);
    }
  }
  return out;
}

}  // namespace kestrova
