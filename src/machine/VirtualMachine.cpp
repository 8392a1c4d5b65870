/*
 * Builds, runs and queries gene-network machines, either frozen as shareable values or bare and in
 * place. The frozen operations reach the handle with `unsafeThaw` and only read through it; the
 * one that has to step does so on a clone, which it then freezes. Gene queries copy the genes out
 * as tuples, turn them into `Gene` records, and filter or fold that list.
 */
#include "machine/VirtualMachine.h"

#include <algorithm>
#include <cstdint>

#include "support/Error.h"

namespace kestrova {

namespace {

std::vector<Gene> tuplesToGeneList(const std::vector<GeneTuple>& tuples) {
  std::vector<Gene> out;
  out.reserve(tuples.size());
  for (const auto& [p, t, i, d] : tuples) out.push_back(Gene{p, t, i, d});
  return out;
}

template <class Pick>
std::pair<int32_t, int32_t> rangeOver(const std::vector<Gene>& genes, const char* op, Pick pick) {
  // `front()` below needs at least one gene, so the empty list is dealt with first.
  if (genes.empty()) failIn(op, "the machine has no genes, so no pattern range");
  // Starting from a real pattern avoids a sentinel: targets (3, 7) and (1, 5) start at lo = hi = 3
  // and end as {1, 7}.
  int32_t lo = pick(genes.front()).front(), hi = lo;
  for (const Gene& g : genes)
    for (int32_t p : pick(g)) {
      lo = std::min(lo, p);
      hi = std::max(hi, p);
    }
  return {lo, hi};
}

template <class Keep>
std::vector<Gene> genesWhere(const VirtualMachine& vm, Keep keep) {
  std::vector<Gene> out;
  for (const Gene& g : vmGenes(vm))
    if (keep(vmGetActivation(g.switchPattern, vm), g)) out.push_back(g);
  return out;
}

}  // namespace

void showsPrec(int, const HQuorlanMachine& machine, std::string& out) {
  // Written digit by digit: the width is that of an address on this platform.
  constexpr int digits = 2 * int(sizeof(void*));
  // With 8-byte pointers i runs from 15 to 0, so the first shift is 60 bits and the top digit
  // comes out first; high zero digits are written too.
  const auto address = reinterpret_cast<std::uintptr_t>(machine.machine());
  out += "0x";
  for (int i = digits - 1; i >= 0; --i) out += "0123456789abcdef"[(address >> (4 * i)) & 0xf];
}

VirtualMachine vmConstruct(const std::vector<Gene>& genes) { return unsafeFreeze(qmConstruct(genes)); }

VirtualMachine vmReconstruct(const std::vector<Gene>& genes, const ActivationMap& activations) {
  // Map keys are unique, so the pairs name each pattern at most once, in ascending order.
  const std::vector<ActivationPair> pairs(activations.begin(), activations.end());
  return unsafeFreeze(qmConstruct(genes, pairs));
}

VirtualMachine vmRunOnInputs(int32_t steps, const PatternList& inputs, const VirtualMachine& vm) {
  // Other holders may be reading `vm`, so the steps must run on a clone; moving the clone into the
  // frozen result gives up the handle that could change it.
  HQuorlanMachine copy = qmClone(unsafeThaw(vm));
  uvmRunOnInputs(steps, inputs, copy);
  return unsafeFreeze(std::move(copy));
}

int32_t vmGetActivation(int32_t pattern, const VirtualMachine& vm) { return uvmGetActivation(pattern, unsafeThaw(vm)); }

ActivationMap vmActivationMap(const VirtualMachine& vm) { return uvmActivationMap(unsafeThaw(vm)); }

std::vector<Gene> vmGenes(const VirtualMachine& vm) { return uvmGenes(unsafeThaw(vm)); }

std::string vmShortShow(const VirtualMachine& vm) { return qmShortShow(unsafeThaw(vm)); }

bool vmPatternIsPositive(int32_t pattern, const VirtualMachine& vm) { return vmGetActivation(pattern, vm) > 0; }

// A pattern outside the machine reads as 0, so it counts as active for a threshold of 0 or less.
bool vmPatternIsActive(int32_t pattern, int32_t threshold, const VirtualMachine& vm) {
  return vmGetActivation(pattern, vm) >= threshold;
}

std::vector<Gene> vmPositiveGenes(const VirtualMachine& vm) {
  return genesWhere(vm, [](int32_t a, const Gene&) { return a > 0; });
}

std::vector<Gene> vmActiveGenes(const VirtualMachine& vm) {
  // The same test as in a machine step, so these are the genes that would fire next. A gene with
  // activation 0 and threshold 0 is included here but not among the positive ones.
  return genesWhere(vm, [](int32_t a, const Gene& g) { return a >= g.switchThreshold; });
}

std::pair<int32_t, int32_t> vmPatternRange(const VirtualMachine& vm) {
  return rangeOver(vmGenes(vm), "vmPatternRange", [](const Gene& g) {
    return std::array<int32_t, 2>{g.patternToActivate, g.patternToInhibit};
  });
}

// Access by pattern goes through the handle's checked operations: outside
// the machine a read yields 0 and an addition is dropped.
void uvmRunOnInputs(int32_t steps, const PatternList& inputs, HQuorlanMachine& machine) {
  // Inputs are sent anew before every step, and a pattern listed twice gains 2 each time. Zero or
  // negative `steps` leaves the machine as it is.
  for (int32_t k = 0; k < steps; ++k) {
    uvmSendInputs(inputs, machine);
    qmStep(machine);
  }
}

std::vector<std::pair<int32_t, int32_t>> uvmGetActivations(const HQuorlanMachine& machine) {
  return qmGetActivations(machine);
}

ActivationMap uvmActivationMap(const HQuorlanMachine& machine) {
  ActivationMap out;
  // The end hint makes insertion cheap when patterns arrive in ascending order; any other order
  // still gives a correct map.
  for (const auto& [p, a] : qmGetActivations(machine)) out.emplace_hint(out.end(), p, a);
  return out;
}

std::vector<Gene> uvmGenes(const HQuorlanMachine& machine) { return tuplesToGeneList(qmGenes(machine)); }

std::pair<int32_t, int32_t> uvmPatternRange(const HQuorlanMachine& machine) {
  return rangeOver(uvmGenes(machine), "uvmPatternRange", [](const Gene& g) {
    // Unlike `vmPatternRange`, this counts the switch pattern: switch 9 with targets 3 and 7 gives
    // {3, 9}, not {3, 7}.
    return std::array<int32_t, 3>{g.switchPattern, g.patternToActivate, g.patternToInhibit};
  });
}

bool uvmPatternIsActive(int32_t pattern, int32_t threshold, const HQuorlanMachine& machine) {
  return uvmGetActivation(pattern, machine) >= threshold;
}

}  // namespace kestrova
