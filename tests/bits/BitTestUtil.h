#pragma once
// Bit strings for tests, written as "0"/"1" text, first bit first. Shared by
// the tests of every subsystem that handles bit strings.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bits/BitString.h"

namespace kestrova::testutil {

// "1011" -> {true, false, true, true}, first character first.
inline std::vector<bool> bitsOf(const std::string& s) {
  std::vector<bool> out;
  for (char c : s)
    if (c == '0' || c == '1') out.push_back(c == '1');
  return out;
}

// "1011" as a bit string in one block.
inline GeneralBitString bitStringOf(const std::string& s) { return bsFromBits(bitsOf(s)); }

inline std::string text01(const std::vector<bool>& bits) {
  std::string s;
  for (bool b : bits) s += b ? '1' : '0';
  return s;
}

inline std::string text01(const GeneralBitString& bs) { return text01(bsToBits(bs)); }

inline BitBlock blockOver(int32_t begin, int32_t end, std::vector<uint32_t> words) {
  return BitBlock{begin, end, makeWordBlock(std::move(words))};
}

inline GeneralBitString stringOf(std::vector<BitBlock> blocks) {
  BlockList list;
  for (auto& b : blocks) list.push_back(std::move(b));
  return GeneralBitString(std::move(list));
}

// A bit string of the given bits cut into blocks of the given lengths, each
// block over a word block of its own whose bits outside the block are ones,
// and starting at an odd offset, so that reading stray bits shows.
inline GeneralBitString cutInto(const std::vector<bool>& bits, const std::vector<int>& lengths) {
  BlockList list;
  std::size_t pos = 0;
  for (int len : lengths) {
    const int32_t begin = 7;
    std::vector<uint32_t> words(static_cast<std::size_t>((begin + len) / 32 + 1), 0xFFFFFFFFu);
    for (int i = 0; i < len; ++i) {
      const int k = begin + i;
      if (!bits[pos + i]) words[k / 32] &= ~(uint32_t{1} << (k % 32));
    }
    list.push_back(BitBlock{begin, begin + len, makeWordBlock(std::move(words))});
    pos += static_cast<std::size_t>(len);
  }
  return GeneralBitString(std::move(list));
}

// The same, cut into blocks of `piece` bits (the last one shorter), to show
// that block boundaries never matter.
inline GeneralBitString cutEvery(const std::vector<bool>& bits, int piece) {
  std::vector<int> lengths;
  for (std::size_t i = 0; i < bits.size(); i += static_cast<std::size_t>(piece))
    lengths.push_back(static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(piece), bits.size() - i)));
  return cutInto(bits, lengths);
}

inline GeneralBitString cutEvery(const std::string& s, int piece) { return cutEvery(bitsOf(s), piece); }

}  // namespace kestrova::testutil
