#pragma once
// Test helpers: bit strings written as "0"/"1" text, first bit first.

#include <string>
#include <vector>

#include "bits/BitString.h"

namespace kestrova::testing_bits {

inline std::vector<bool> bitList(const std::string& text) {
  std::vector<bool> bits;
  for (char c : text)
    if (c == '0' || c == '1') bits.push_back(c == '1');
  return bits;
}

inline GeneralBitString bits(const std::string& text) { return bsFromBits(bitList(text)); }

inline std::string text(const GeneralBitString& bs) {
  std::string out;
  for (bool b : bsToBits(bs)) out += b ? '1' : '0';
  return out;
}

// The same bits cut into one block per `piece` bits, each over its own words
// (shifted inside them), to show that block boundaries never matter.
inline GeneralBitString sliced(const std::string& t, int piece) {
  std::vector<GeneralBitString> parts;
  const std::vector<bool> all = bitList(t);
  for (size_t i = 0; i < all.size(); i += piece) {
    std::vector<bool> chunk(3, true);  // three junk bits before the slice
    for (size_t j = i; j < all.size() && j < i + piece; ++j) chunk.push_back(all[j]);
    parts.push_back(bsDrop(3, bsFromBits(chunk)));
  }
  return bsConcat(parts);
}

}  // namespace kestrova::testing_bits
