#include "render/RichDecode.h"

#include <algorithm>

#include "genetics/MajorityCode.h"

namespace kestrova {

namespace {

// The number of set bits of a word.
int32_t onesIn(uint32_t w) {
  int32_t n = 0;
  for (; w != 0; w &= w - 1) ++n;
  return n;
}

}  // namespace

MajorityDecoding decodeGroups(const BitPatternProblem& problem, const GeneralBitString& bits) {
  const int32_t size = bpExpansionFactor(problem);
  MajorityDecoding out;
  const int32_t n = bsNumBits(bits);
  if (n == 0) return out;  // whatever the code, nothing to cut
  int64_t unanimous = 0;
  const auto add = [&](bool bit, int32_t votes, int32_t width) {
    const bool all = width == size && votes == size;
    unanimous += all ? 1 : 0;
    out.groups.push_back(DecodedGroup{bit, votes, all});
  };
  if (size >= 1 && size <= 32) {
    // Groups read as words from a view of the blocks: no bit string is cut.
    out.groups.reserve(static_cast<std::size_t>((int64_t{n} + size - 1) / size));
    BlockView view = BlockView::of(bits);
    for (int32_t left = n; left > 0; left -= size) {
      const int32_t width = std::min(size, left);
      const int32_t ones = onesIn(view.frontAsWord(width));
      view.drop(width);
      // The vote of `confidence`: the majority bit and the copies that agree.
      if (ones > width / 2) add(true, ones, width);
      else add(false, width - ones, width);
    }
  } else {
    for (const GeneralBitString& piece : bsChunks(size, bits)) {
      const auto [bit, votes] = confidence(piece);
      add(bit, votes, bsNumBits(piece));
    }
  }
  out.unlikely = 4 * unanimous > static_cast<int64_t>(out.groups.size());
  return out;
}

RichTextItem groupItem(const DecodedGroup& group) {
  // Shared constants: a genome listing holds thousands of these.
  static const RichTextItem items[2][2] = {
      {Tagged("r2", {Text("0")}), Tagged("r2", {Text("1")})},
      {Tagged("r3", {Text("0")}), Tagged("r3", {Text("1")})},
  };
  return items[group.unanimous ? 1 : 0][group.bit ? 1 : 0];
}

RichText richDecode(const MajorityDecoding& decoding) {
  RichText groups;
  groups.reserve(decoding.groups.size());
  for (const DecodedGroup& g : decoding.groups) groups.push_back(groupItem(g));
  if (!decoding.unlikely) return groups;
  return {Tagged("unlikely", std::move(groups))};
}

RichText richDecode(const BitPatternProblem& problem, const GeneralBitString& bits) {
  return richDecode(decodeGroups(problem, bits));
}

}  // namespace kestrova

