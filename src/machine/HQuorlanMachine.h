#pragma once
// The machine handle: how the rest of the system holds a gene-network machine.
//
// An `HQuorlanMachine` is a shared owning reference to one machine
// (QuorlanMachine.h). Copying a handle copies the reference, never the
// machine; `qmClone` (also `clone`, which makes handles work with `Frozen`,
// `freeze` and `thaw` of support/Freezer.h) is the only way to an independent
// machine. When the last handle to a machine goes, the machine is released by
// `qm_finalize`, exactly once. A handle always holds a machine.
//
// Machines are built from gene tuples (pattern, threshold, toIncrement,
// toDecrement) by `qmConstruct`, which sizes the machine to the largest
// pattern its genes name plus one. Access by pattern through the handle is
// checked, because colonies read and write fixed patterns that an evolved
// genome need not name: reading a pattern outside the machine yields 0, an
// addition to one is dropped, and a watched pattern outside it reads as 0.
// The machine's own step loop is not checked: `qmConstruct` makes every gene
// pattern lie inside the machine.
//
// The operations that change a machine take the handle by non-const
// reference, the readers by const reference; a holder that shares a machine
// with others (a frozen machine) only reads it and changes clones.
//
// Threads: no locking. Several threads may hold handles to one machine and
// read it at once as long as nobody changes it; a change needs exclusive use.
// The release runs on whichever thread drops the last handle.
//
// `qmConstruct` takes the genome model's genes through any record with the
// four fields `switchPattern`, `switchThreshold`, `patternToActivate` and
// `patternToInhibit` (see `GeneRecord`), so this library does not depend on
// the genome model's.

#include <concepts>
#include <cstdint>
#include <memory>
#include <ranges>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "machine/QuorlanMachine.h"
#include "support/Error.h"

namespace kestrova {

// (pattern, threshold, toIncrement, toDecrement): the genome model's gene
// fields switchPattern, switchThreshold, patternToActivate, patternToInhibit.
using GeneTuple = std::tuple<int32_t, int32_t, int32_t, int32_t>;
// (pattern, value): a change added in `qmConstruct`, the current activation
// in `qmGetActivations`.
using ActivationPair = std::pair<int32_t, int32_t>;

// The most patterns `qmConstruct` and `makeQuorlanMachine` make a machine
// of. Far above what genomes name (the problems use 6 pattern bits, 64
// patterns); it keeps a stray large pattern from asking for gigabytes.
inline constexpr int32_t qmMaxPatterns = 1 << 20;

template <class G>
concept GeneRecord = requires(const G& g) {
  { g.switchPattern } -> std::convertible_to<int32_t>;
  { g.switchThreshold } -> std::convertible_to<int32_t>;
  { g.patternToActivate } -> std::convertible_to<int32_t>;
  { g.patternToInhibit } -> std::convertible_to<int32_t>;
};

class HQuorlanMachine {
 public:
  // Takes ownership of a machine from `qm_create` or `qm_clone`; a null
  // machine (exhausted memory) raises std::bad_alloc. If making the handle
  // itself fails, the machine is released.
  static HQuorlanMachine adopt(kestrova::QuorlanMachine* machine);

  // The machine, for the flat functions; valid while this handle lives.
  kestrova::QuorlanMachine* machine() const noexcept { return myMachine.get(); }
  // The machine's pattern count (fixed for its life).
  int32_t nPatterns() const noexcept { return myNPatterns; }
  // Holders of this machine, this handle included.
  long useCount() const noexcept { return myMachine.use_count(); }
  // A new handle on an independent deep copy.
  HQuorlanMachine clone() const;

 private:
  HQuorlanMachine(std::shared_ptr<kestrova::QuorlanMachine> machine, int32_t nPatterns)
      : myMachine(std::move(machine)), myNPatterns(nPatterns) {}

  std::shared_ptr<kestrova::QuorlanMachine> myMachine;
  int32_t myNPatterns;
};

// A machine of n patterns (0 <= n <= qmMaxPatterns), all 0, no genes.
HQuorlanMachine makeQuorlanMachine(int32_t nPatterns);

// Builds a machine of maxPatterns(genes) + 1 patterns (0 patterns when there
// are no genes), adds the genes in order, then adds each activation pair's
// change in order with the clamp at 0 (pairs outside the machine are
// dropped). A negative pattern in a gene, or a machine larger than
// qmMaxPatterns, stops with an Error naming `qmConstruct` before any machine
// is made.
HQuorlanMachine qmConstruct(std::span<const GeneTuple> genes,
                            std::span<const ActivationPair> activations = {});

template <std::ranges::input_range R>
  requires GeneRecord<std::ranges::range_value_t<R>>
HQuorlanMachine qmConstruct(const R& genes, std::span<const ActivationPair> activations = {}) {
  std::vector<GeneTuple> tuples;
  for (const auto& g : genes) {
    tuples.emplace_back(g.switchPattern, g.switchThreshold, g.patternToActivate, g.patternToInhibit);
  }
  return qmConstruct(std::span<const GeneTuple>(tuples), activations);
}

HQuorlanMachine qmClone(const HQuorlanMachine& h);
// The handle's part in cloning (support/Freezer.h): the same as qmClone.
HQuorlanMachine clone(const HQuorlanMachine& h);

// One machine step. (This and the checked accessors below are inline: a
// colony step calls them a few times per cell, beside the machine step.)
inline void qmStep(HQuorlanMachine& h) { qm_step(h.machine()); }
// Steps until `pattern` reaches `threshold` or `limit` steps are taken
// (none for a limit <= 0); yields 1 when the pattern has reached it, else 0.
int32_t qmStepUntil(int32_t limit, int32_t pattern, int32_t threshold, HQuorlanMachine& h);
// Adds delta to the pattern's activation, clamped at 0.
inline void qmAddActivation(int32_t delta, int32_t pattern, HQuorlanMachine& h) {
  if (pattern >= 0 && pattern < h.nPatterns()) qm_addActivity(h.machine(), pattern, delta);
}

inline int32_t qmGetActivation(int32_t pattern, const HQuorlanMachine& h) {
  return pattern >= 0 && pattern < h.nPatterns() ? qm_getActivity(h.machine(), pattern) : 0;
}
// (pattern, activation) for every pattern, ascending.
std::vector<ActivationPair> qmGetActivations(const HQuorlanMachine& h);
// The genes grouped by pattern ascending, each group in order of addition.
std::vector<GeneTuple> qmGenes(const HQuorlanMachine& h);
// The machine's text form (see QuorlanMachine::shortShowToStream); a failed
// allocation of the text raises std::bad_alloc.
std::string qmShortShow(const HQuorlanMachine& h);

// The largest of a gene's three patterns (the threshold does not count).
int32_t maxPattern(const GeneTuple& gene);
// The largest maxPattern of the genes; an empty list is an Error.
int32_t maxPatterns(std::span<const GeneTuple> genes);

// Every four consecutive elements become one tuple, each converted to its
// component type; a length that is no multiple of 4 is an Error naming
// `listTo4Tuples`.
template <class A, class B = A, class C = A, class D = A, class T>
std::vector<std::tuple<A, B, C, D>> listTo4Tuples(std::span<const T> xs) {
  if (xs.size() % 4 != 0) {
    failIn("listTo4Tuples", "incomplete last group of " + std::to_string(xs.size() % 4) +
                                " elements after " + std::to_string(xs.size() / 4) + " tuples");
  }
  std::vector<std::tuple<A, B, C, D>> out;
  out.reserve(xs.size() / 4);
  for (size_t i = 0; i < xs.size(); i += 4) {
    out.emplace_back(static_cast<A>(xs[i]), static_cast<B>(xs[i + 1]), static_cast<C>(xs[i + 2]),
                     static_cast<D>(xs[i + 3]));
  }
  return out;
}

}  // namespace kestrova
