/*
 * Builds, clones, steps and reads gene-network machines through owning handles over the flat qm_
 * functions. Each new machine passes through adopt, which ties its release to the last handle and
 * caches the pattern count that the bounds checks use. Construction validates the genes first,
 * then creates the machine, adds the genes and finally the activations. The readers copy machine
 * data out into vectors or strings that don't depend on the handle.
 */
#include "machine/HQuorlanMachine.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>

#include <fmt/format.h>

#include "machine/QuorlanMachine.h"

namespace kestrova {

namespace {

bool inMachine(int32_t pattern, const HQuorlanMachine& h) {
  return pattern >= 0 && pattern < h.nPatterns();
}

std::string tupleText(const GeneTuple& g) {
  return fmt::format("({},{},{},{})", std::get<0>(g), std::get<1>(g), std::get<2>(g), std::get<3>(g));
}

}  // namespace

HQuorlanMachine HQuorlanMachine::adopt(kestrova::QuorlanMachine* machine) {
  // Must come before the pattern count is read from the machine.
  if (machine == nullptr) throw std::bad_alloc();
  const int32_t n = qm_nPatterns(machine);
  // On failure shared_ptr releases the machine through the deleter.
  return HQuorlanMachine(std::shared_ptr<kestrova::QuorlanMachine>(machine, &qm_finalize), n);
}

HQuorlanMachine HQuorlanMachine::clone() const { return adopt(qm_clone(myMachine.get())); }

HQuorlanMachine makeQuorlanMachine(int32_t nPatterns) {
  // Negative counts are turned away here because the cast below would make them huge unsigned
  // ones.
  if (nPatterns < 0 || nPatterns > qmMaxPatterns) {
    failIn("makeQuorlanMachine", "pattern count " + std::to_string(nPatterns) +
                                     " outside 0 .. " + std::to_string(qmMaxPatterns));
  }
  return HQuorlanMachine::adopt(qm_create(static_cast<uint32_t>(nPatterns)));
}

int32_t maxPattern(const GeneTuple& gene) {
  const auto& [p, t, i, d] = gene;
  (void)t;
  return std::max({p, i, d});
}

int32_t maxPatterns(std::span<const GeneTuple> genes) {
  if (genes.empty()) failIn("maxPatterns", "no genes");
  // Starting from the first gene instead of 0 keeps the result right when every pattern is
  // negative.
  int32_t m = maxPattern(genes[0]);
  for (const GeneTuple& g : genes) m = std::max(m, maxPattern(g));
  return m;
}

HQuorlanMachine qmConstruct(std::span<const GeneTuple> genes,
                            std::span<const ActivationPair> activations) {
  // Everything is checked before the machine is made: a stray pattern in an
  // evolved genome must not corrupt memory or ask for gigabytes.
  int64_t n = 0;
  for (const GeneTuple& g : genes) {
    const auto& [p, t, i, d] = g;
    (void)t;
    for (const int32_t pattern : {p, i, d}) {
      if (pattern < 0) {
        failIn("qmConstruct", "negative pattern " + std::to_string(pattern) + " in gene " + tupleText(g));
      }
    }
    // Widened before adding 1, so a pattern of 2147483647 gives 2147483648 and fails the limit
    // check instead of overflowing. A gene (3,10,5,1) needs 6 patterns, 0 to 5; its threshold 10
    // doesn't count.
    n = std::max(n, int64_t{maxPattern(g)} + 1);
  }
  if (n > qmMaxPatterns) {
    failIn("qmConstruct", "a machine of " + std::to_string(n) + " patterns is more than the limit " +
                              std::to_string(qmMaxPatterns));
  }
  // Added grouped by switching pattern, each group in list order: the machine
  // keeps that grouping anyway, and genes that arrive grouped spare every
  // clone of this machine (each run's) from grouping them again.
  std::vector<GeneTuple> grouped(genes.begin(), genes.end());
  std::stable_sort(grouped.begin(), grouped.end(),
                   [](const GeneTuple& a, const GeneTuple& b) { return std::get<0>(a) < std::get<0>(b); });
  HQuorlanMachine h = HQuorlanMachine::adopt(qm_create(static_cast<uint32_t>(n)));
  for (const auto& [p, t, i, d] : grouped) qm_addGene(h.machine(), p, t, i, d);
  // The clamp at 0 applies to each addition, so order matters: +3, -5, +4 on one pattern ends at
  // 4, not 2.
  for (const auto& [p, a] : activations) qmAddActivation(a, p, h);
  return h;
}

HQuorlanMachine qmClone(const HQuorlanMachine& h) { return h.clone(); }

HQuorlanMachine clone(const HQuorlanMachine& h) { return h.clone(); }

int32_t qmStepUntil(int32_t limit, int32_t pattern, int32_t threshold, HQuorlanMachine& h) {
  // A negative limit becomes 0 before the cast; -1 would otherwise allow 4294967295 steps.
  const uint32_t maxSteps = limit < 0 ? 0u : static_cast<uint32_t>(limit);
  if (inMachine(pattern, h)) return qm_stepUntil(h.machine(), maxSteps, pattern, threshold);
  // A pattern outside the machine reads as 0 throughout.
  if (0 >= threshold) return 1;
  // The watched value stays 0, below the threshold, so nothing can end the loop early; the steps
  // still run because the caller's machine must advance by the full limit.
  for (uint32_t s = 0; s < maxSteps; ++s) qm_step(h.machine());
  return 0;
}

std::vector<ActivationPair> qmGetActivations(const HQuorlanMachine& h) {
  const int32_t n = qm_nPatterns(h.machine());
  // The export writes through a bare pointer, so the buffer must already have one slot per
  // pattern.
  std::vector<int32_t> values(static_cast<size_t>(n));
  qm_exportActivations(h.machine(), values.data());
  std::vector<ActivationPair> pairs;
  pairs.reserve(values.size());
  for (int32_t p = 0; p < n; ++p) pairs.emplace_back(p, values[static_cast<size_t>(p)]);
  return pairs;
}

std::vector<GeneTuple> qmGenes(const HQuorlanMachine& h) {
  const int32_t k = qm_nGenes(h.machine());
  // Four integers per gene, so 3 genes fill 12 slots, which are then regrouped into 3 tuples.
  std::vector<int32_t> flat(4 * static_cast<size_t>(k));
  qm_exportGenes(h.machine(), flat.data());
  return listTo4Tuples<int32_t>(std::span<const int32_t>(flat));
}

std::string qmShortShow(const HQuorlanMachine& h) {
  // The text is a C allocation owned here, released with free even if building the string throws.
  std::unique_ptr<char, decltype(&std::free)> text(qm_shortShow(h.machine()), &std::free);
  if (!text) throw std::bad_alloc();
  return std::string(text.get());
}

}  // namespace kestrova
