/*
 * Turns bit lists into text in two opposite directions: hexadecimal puts the highest bits first,
 * the 01 form starts with bit 0.
 */
#include "support/BitUtil.h"

#include <algorithm>

namespace kestrova {

std::string showAsHex(const BitList& bits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;  // least significant digit first, reversed at the end
  for (std::size_t i = 0; i < bits.size(); i += 4) {
    unsigned nibble = 0;
    // A short last group counts as zero-padded: five true bits give 'f' then '1', reversed to
    // "1f".
    for (std::size_t j = 0; j < 4 && i + j < bits.size(); ++j)
      if (bits[i + j]) nibble |= 1u << j;
    out.push_back(kDigits[nibble]);
  }
  while (out.size() > 1 && out.back() == '0') out.pop_back();
  // Only an empty list has no digit here; the trimming above keeps one.
  if (out.empty()) out.push_back('0');
  std::reverse(out.begin(), out.end());
  return out;
}

std::string showAs01s(const BitList& bits) {
  std::string out;
  out.reserve(bits.size());
  for (bool b : bits) out.push_back(b ? '1' : '0');
  return out;
}

}  // namespace kestrova
