#include "render/RichDecode.h"

#include "genetics/MajorityCode.h"

namespace kestrova {

MajorityDecoding decodeGroups(const BitPatternProblem& problem, const GeneralBitString& bits) {
  const int32_t size = bpExpansionFactor(problem);
  MajorityDecoding out;
  if (bsNumBits(bits) == 0) return out;  // whatever the code, nothing to cut
  int64_t unanimous = 0;
  for (const GeneralBitString& piece : bsChunks(size, bits)) {
    const auto [bit, votes] = confidence(piece);
    const bool all = bsNumBits(piece) == size && votes == size;
    unanimous += all ? 1 : 0;
    out.groups.push_back(DecodedGroup{bit, votes, all});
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

