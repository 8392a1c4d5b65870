#include "genetics/ApplyMutations.h"

#include <algorithm>
#include <limits>

namespace kestrova {

namespace {

// A count or split position as the bit-string operations take it: values
// beyond the 32-bit range only arise from extreme indices and mean "all" or
// "none" there anyway.
int32_t clampCount(int64_t n) {
  return static_cast<int32_t>(std::clamp<int64_t>(n, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Inverted bits need no fresh word block each: one shared block per value.
const GeneralBitString& oneBit(bool value) {
  static const GeneralBitString zero = bsFromBits({false});
  static const GeneralBitString one = bsFromBits({true});
  return value ? one : zero;
}

class Walk {
 public:
  Walk(GeneralBitString remainder, int64_t offset)
      : remainder_(std::move(remainder)), offset_(offset) {}

  void apply(const Mutation& m) {
    const int64_t i = m.mutationIndex();
    switch (m.kind()) {
      case MutationKind::ToggleBit: toggle(i); break;
      case MutationKind::Duplicate: duplicate(i, m.mutationCount()); break;
      case MutationKind::Delete: remove(i, m.mutationCount()); break;
    }
  }

  GeneralBitString finish() {
    output_.push_back(std::move(remainder_));
    return bsConcat(output_);
  }

 private:
  // Moves the first k bits of the remainder to the output.
  void pass(int64_t k) {
    if (k <= 0) return;
    auto [front, rest] = bsSplitAt(clampCount(k), remainder_);
    output_.push_back(std::move(front));
    remainder_ = std::move(rest);
  }

  void toggle(int64_t i) {
    if (i < offset_) return;
    const int64_t k = i - offset_;
    if (bsNumBits(remainder_) <= k) return;
    pass(k);
    auto first = bsFirstRest(remainder_);  // present: the length exceeded k
    remainder_ = bsJoin(oneBit(!first->first), first->second);
    offset_ = i;
  }

  void duplicate(int64_t i, int64_t c) {
    if (i < offset_) {
      c -= offset_ - i;
      if (c <= 0) return;
      i = offset_;
    }
    pass(i - offset_);
    output_.push_back(bsTake(clampCount(c), remainder_));
    offset_ = i;
  }

  void remove(int64_t i, int64_t c) {
    pass(std::max<int64_t>(i - offset_, 0));
    remainder_ = bsDrop(clampCount(c), remainder_);
    offset_ = i + c;
  }

  std::vector<GeneralBitString> output_;
  GeneralBitString remainder_;
  int64_t offset_;
};

}  // namespace

GeneralBitString applyMutationHelper(const std::vector<Mutation>& mutations,
                                     const GeneralBitString& remainder, int32_t offset) {
  Walk walk(remainder, offset);
  for (const Mutation& m : mutations) walk.apply(m);
  return walk.finish();
}

GeneralBitString applyMutations(const std::vector<Mutation>& mutations,
                                const GeneralBitString& genome) {
  return bsRepack(applyMutationHelper(mutations, genome, 0));
}

AnnotatedGenomeM mutateGenome(Generator& gen, const MutationSpec& spec,
                              const GeneralBitString& genome) {
  std::vector<Mutation> mutations = sampleMutations(gen, bsNumBits(genome), spec);
  sortMutations(mutations);  // already ascending; kept stable on equal indices
  GeneralBitString mutated = applyMutations(mutations, genome);
  return AnnotatedGenomeM{std::move(mutated), std::move(mutations)};
}

}  // namespace kestrova
