/*
 * Renders a step of a gene's ancestry as one line, and a gene record as a block of aligned lines.
 * The record's bits are cut into four fields by widths taken from the problem; the bit line and
 * the bracket line share that cut, and the decoded numbers are padded to the same widths so that
 * columns match. Cuts are clamped to the bits present, so a record of unexpected length gives
 * short or empty fields. The block size is checked first, because positions are divided by it.
 */
#include "render/GeneHistoryText.h"

#include <fmt/printf.h>

#include <algorithm>
#include <string>
#include <vector>

#include "genetics/Genome.h"
#include "genetics/Mutation.h"
#include "render/BitFormatting.h"
#include "render/RichDecode.h"
#include "support/Error.h"
#include "support/Show.h"

namespace kestrova {

namespace {

int32_t checkedBlockSize(const BitPatternProblem& problem, const char* operation) {
  const int32_t b = bpBlockSize(problem);
  if (b < 1) failIn(operation, "block size must be at least 1, got " + std::to_string(b));
  return b;
}

// The code-bit widths of the four fields of a coded gene: E·P, E·T, E·P and
// (whatever remains, for the last).
struct FieldWidths {
  // Kept in 64 bits so that the products and the sums of field ends do not overflow.
  int64_t pattern, threshold;
};

FieldWidths fieldWidths(const BitPatternProblem& problem) {
  const GenomeSpec& spec = bpGenomeSpec(problem);
  const int64_t e = bpExpansionFactor(problem);
  // e is 64 bits wide, which widens both products. A factor of 3 with 4 pattern bits and 7
  // threshold bits gives 12 and 21.
  return {e * spec.geneSpec.nPatternBits, e * spec.geneSpec.nThresholdBits};
}

// [from, to) clamped to [0, n].
std::pair<std::size_t, std::size_t> clampRange(int64_t from, int64_t to, std::size_t n) {
  const auto clamp = [n](int64_t x) { return static_cast<std::size_t>(std::clamp<int64_t>(x, 0, static_cast<int64_t>(n))); };
  // A range whose end lies before its start becomes empty. With n = 10, [8, 15) becomes [8, 10)
  // and [12, 15) becomes [10, 10).
  return {clamp(from), clamp(std::max(from, to))};
}

// The four field pieces of a sequence, in order, the last taking the rest.
template <class Piece, class Cut>
std::vector<Piece> fourFields(const FieldWidths& w, std::size_t n, Cut cut) {
  // Running ends of the first three fields: widths 4 and 6 give 4, 10 and 14. For 18 bits the
  // pieces are [0, 4), [4, 10), [10, 14) and [14, 18); for 8 bits the last two are empty. There
  // are four pieces in either case, so the separators stay the same.
  const int64_t ends[3] = {w.pattern, w.pattern + w.threshold, 2 * w.pattern + w.threshold};
  std::vector<Piece> out;
  int64_t from = 0;
  for (int64_t end : ends) {
    const auto [a, b] = clampRange(from, end, n);
    out.push_back(cut(a, b));
    from = end;
  }
  const auto [a, b] = clampRange(from, static_cast<int64_t>(n), n);
  out.push_back(cut(a, b));
  return out;
}

// The items of the four fields with a space between neighbours, then "\n".
void appendFields(const std::vector<RichText>& fields, RichText& row) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) row.push_back(Text(" "));
    row.insert(row.end(), fields[i].begin(), fields[i].end());
  }
  row.push_back(Text("\n"));
}

RichText bitsLine(const FieldWidths& w, const GeneInfo& info) {
  const std::vector<bool> bits = bsToBits(info.geneBits);
  // Flags run parallel to the bits, so a position listed twice is still just marked. Positions
  // outside the gene are ignored, as they would index past the vector.
  std::vector<bool> toggled(bits.size(), false);
  for (int32_t t : info.translatedToggles)
    if (t >= 0 && static_cast<std::size_t>(t) < bits.size()) toggled[static_cast<std::size_t>(t)] = true;
  RichText row;
  appendFields(fourFields<RichText>(w, bits.size(),
                                    [&](std::size_t a, std::size_t b) {
                                      RichText items;
                                      for (std::size_t i = a; i < b; ++i) {
                                        RichTextItem c = Text(bits[i] ? "1" : "0");
                                        items.push_back(toggled[i] ? Tagged("mutTog", {std::move(c)}) : std::move(c));
                                      }
                                      return items;
                                    }),
               row);
  return row;
}

// Under every code group its decoded bit in a bracket as wide as the group.
RichText bracketSegment(const BitPatternProblem& problem, const GeneralBitString& field) {
  const MajorityDecoding d = decodeGroups(problem, field);
  RichText items;
  const int32_t k = bpRedundancySpec(problem).k;
  // No bracket width can be derived from such a k, so the groups are shown by groupItem instead.
  if (k < 1) {
    for (const DecodedGroup& g : d.groups) items.push_back(groupItem(g));
    return items;
  }
  // Each side gets k - 1 dashes, so a bracket is 2k + 1 columns wide: k = 1 gives "└0┘" and k = 2
  // gives "└─0─┘".
  std::string left = "\u2514", right;
  for (int32_t i = 1; i < k; ++i) {
    left += "\u2500";
    right += "\u2500";
  }
  right += "\u2518";
  for (const DecodedGroup& g : d.groups) {
    RichTextItem bit = Text(g.bit ? "1" : "0");
    // The verdict belongs to the whole field, so either all of its bits are tagged or none is.
    if (d.unlikely) bit = Tagged("unlikely", {std::move(bit)});
    items.push_back(Tagged(g.unanimous ? "r3" : "r2", {Text(left), std::move(bit), Text(right)}));
  }
  return items;
}

RichText bracketLine(const BitPatternProblem& problem, const FieldWidths& w, const GeneInfo& info) {
  RichText row;
  appendFields(fourFields<RichText>(w, static_cast<std::size_t>(bsNumBits(info.geneBits)),
                                    [&](std::size_t a, std::size_t b) {
                                      const auto from = static_cast<int32_t>(a), to = static_cast<int32_t>(b);
                                      // Each field is decoded by itself, which keeps the unlikely
                                      // verdict of one field from spreading to its neighbours.
                                      return bracketSegment(problem, bsTake(to - from, bsDrop(from, info.geneBits)));
                                    }),
               row);
  return row;
}

std::string fieldsText(const BitPatternProblem& problem, const FieldWidths& w, const GeneInfo& info) {
  const GenomeSpec& spec = bpGenomeSpec(problem);
  const int32_t n = bsNumBits(info.geneBits);
  // The length is tested before decoding, so the decoder sees only one full block; the count of
  // decoded genes is then checked before front() is used.
  if (static_cast<int64_t>(n) != static_cast<int64_t>(geneBlockSize(spec)) || n <= 0)
    return fmt::sprintf("not one gene: %d bits", n);
  const std::vector<Gene> genes = interpretGenome(spec, info.geneBits);
  if (genes.size() != 1) return fmt::sprintf("not one gene: %d bits", n);
  const Gene& g = genes.front();
  const auto pw = static_cast<int32_t>(w.pattern), tw = static_cast<int32_t>(w.threshold);
  // The arrow is added before padding so that it counts towards the width: "12↑" in a field of 9
  // gets six spaces.
  return padRight(std::to_string(g.switchPattern), pw) + " " + padRight(std::to_string(g.switchThreshold), tw) +
         " " + padRight(std::to_string(g.patternToActivate) + "\u2191", pw) + " " +
         padRight(std::to_string(g.patternToInhibit) + "\u2193", pw);
}

}  // namespace

RichText richShowGeneHistoryStep(const BitPatternProblem& problem, const GeneHistoryStep& step) {
  const int32_t blockSize = checkedBlockSize(problem, "richShowGeneHistoryStep");
  std::string line = std::to_string(step.ghParentId) + " " + show(step.ghTranslatedToggles);
  for (const Mutation& m : step.ghRelevantMutations)
    if (m.kind() != MutationKind::ToggleBit) line += " " + shortShowMutation(blockSize, m);
  return {Text(std::move(line))};
}

RichText richShowGeneInfo(const BitPatternProblem& problem, bool brief, const GeneInfo& info) {
  const int32_t blockSize = checkedBlockSize(problem, "richShowGeneInfo");
  const int64_t start = info.startIndex;
  // Floor division: the gene's number in the agent's genome.
  const int64_t gene = start >= 0 ? start / blockSize : -((-start + blockSize - 1) / blockSize);
  RichText row{Text(fmt::sprintf("%d %d", info.agentId, gene)), Text("\n")};
  // The label is already complete with its line end, so the brief form skips all decoding.
  if (brief && info.relevantMutations.empty()) return row;

  const FieldWidths w = fieldWidths(problem);
  // Elements of an initializer list are const, so line is a copy whose items can then be moved
  // out. Both lines bring their own line end, unlike the fields text below.
  for (RichText line : {bitsLine(w, info), bracketLine(problem, w, info)})
    row.insert(row.end(), std::make_move_iterator(line.begin()), std::make_move_iterator(line.end()));
  row.push_back(Text(fieldsText(problem, w, info)));
  row.push_back(Text("\n"));
  std::string mutations;
  for (const Mutation& m : info.relevantMutations) {
    if (!mutations.empty()) mutations += ", ";
    mutations += shortShowMutation(blockSize, m);
  }
  row.push_back(Text("mutations: "));
  // Without mutations this is an empty item, and the line still gets its label and its end.
  row.push_back(Text(std::move(mutations)));
  row.push_back(Text("\n"));
  return row;
}

}  // namespace kestrova
