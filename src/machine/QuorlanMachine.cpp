#include "machine/QuorlanMachine.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <iterator>
#include <limits>
#include <new>
#include <ostream>
#include <sstream>

namespace kestrova {

namespace {

// The count of live machines, kept in one slot per thread (up to a fixed
// number of slots, shared round-robin beyond it) on a cache line of its own:
// workers that clone and release machines all the time then never contend
// for one counter. A machine may die on another thread than the one that
// made it, so a slot can go negative; only the sum means anything.
struct alignas(64) CountSlot {
  std::atomic<int64_t> count{0};
};
constexpr std::size_t kCountSlots = 64;
CountSlot liveMachineSlots[kCountSlots];

std::atomic<int64_t>& myCountSlot() {
  static std::atomic<std::size_t> nextSlot{0};
  thread_local std::atomic<int64_t>& slot =
      liveMachineSlots[nextSlot.fetch_add(1, std::memory_order_relaxed) % kCountSlots].count;
  return slot;
}

void countMachine(int64_t change) { myCountSlot().fetch_add(change, std::memory_order_relaxed); }

}  // namespace

QuorlanMachine::QuorlanMachine(uint32_t nPatterns)
    : myCurrentState(nPatterns, 0), myNextState(nPatterns, 0) {
  countMachine(1);
}

// The copy is laid out at once: clones are what runs step, so they should
// not each pay for laying out the genes of the machine they came from.
QuorlanMachine::QuorlanMachine(const QuorlanMachine& other)
    : myGenes(other.groupedGenes()),
      myCurrentState(other.myCurrentState),
      myNextState(other.myNextState) {
  countMachine(1);
}

QuorlanMachine::~QuorlanMachine() { countMachine(-1); }

int64_t QuorlanMachine::liveMachines() {
  int64_t sum = 0;
  for (const CountSlot& slot : liveMachineSlots) sum += slot.count.load(std::memory_order_relaxed);
  return sum;
}

void QuorlanMachine::clear() { std::fill(myCurrentState.begin(), myCurrentState.end(), 0); }

Activation QuorlanMachine::getActivity(Pattern p) const {
  return myCurrentState[static_cast<size_t>(p)];
}

Activation QuorlanMachine::addActivity(Pattern p, Activation da) {
  Activation& a = myCurrentState[static_cast<size_t>(p)];
  const int64_t sum = int64_t{a} + int64_t{da};
  // Never below 0; the upper end saturates rather than wrapping to a
  // negative value.
  a = static_cast<Activation>(std::clamp<int64_t>(sum, 0, std::numeric_limits<Activation>::max()));
  return a;
}

void QuorlanMachine::addGene(Pattern p, Activation t, Pattern toIncrement, Pattern toDecrement) {
  myPending.push_back(PlacedGene{p, Gene(t, toIncrement, toDecrement)});
}

std::vector<QuorlanMachine::PlacedGene> QuorlanMachine::groupedGenes() const {
  if (myPending.empty()) return myGenes;
  auto byPattern = [](const PlacedGene& a, const PlacedGene& b) { return a.pattern < b.pattern; };
  // Genes added in pattern order (as machines built from a gene list are)
  // are grouped already: no sort, no merge buffer.
  if (myGenes.empty() && std::is_sorted(myPending.begin(), myPending.end(), byPattern)) return myPending;
  std::vector<PlacedGene> pending(myPending);
  std::stable_sort(pending.begin(), pending.end(), byPattern);
  std::vector<PlacedGene> all;
  all.reserve(myGenes.size() + pending.size());
  // std::merge is stable: laid-out genes come before pending ones of their group.
  std::merge(myGenes.begin(), myGenes.end(), pending.begin(), pending.end(), std::back_inserter(all),
             byPattern);
  return all;
}

template <class F>
void QuorlanMachine::forEachGroup(F&& f) const {
  auto eachRun = [&f](const std::vector<PlacedGene>& genes) {
    const PlacedGene* first = genes.data();
    const PlacedGene* const last = first + genes.size();
    while (first != last) {
      const PlacedGene* end = first;
      while (end != last && end->pattern == first->pattern) ++end;
      f(first->pattern, first, end);
      first = end;
    }
  };
  if (myPending.empty()) {
    eachRun(myGenes);
  } else {
    eachRun(groupedGenes());
  }
}

void QuorlanMachine::layOutGenes() {
  myGenes = groupedGenes();
  myPending.clear();
}

void QuorlanMachine::stepLaidOut() noexcept {
  const size_t n = myCurrentState.size();
  const Activation* current = myCurrentState.data();
  // The arithmetic wraps (through unsigned) instead of overflowing.
  auto* next = reinterpret_cast<uint32_t*>(myNextState.data());
  if (n != 0) std::memcpy(next, current, n * sizeof(Activation));
  // Every test reads `current`, which the step does not write: all genes
  // see the activations from before the step.
  const PlacedGene* g = myGenes.data();
  const PlacedGene* const last = g + myGenes.size();
  for (; g != last; ++g) {
    // Without a branch: which genes fire changes from step to step.
    const uint32_t fires = current[g->pattern] >= g->gene.threshold ? 1u : 0u;
    next[g->gene.toIncrement] += fires;
    next[g->gene.toDecrement] -= fires;
  }
  myCurrentState.swap(myNextState);
}

void QuorlanMachine::step() {
  if (!myPending.empty()) layOutGenes();
  stepLaidOut();
}

int32_t QuorlanMachine::stepUntil(uint32_t maxSteps, Pattern patternToWatch, Activation stopThreshold) {
  if (!myPending.empty()) layOutGenes();
  const auto w = static_cast<size_t>(patternToWatch);
  for (uint32_t stepsSoFar = 0; stepsSoFar < maxSteps; ++stepsSoFar) {
    if (myCurrentState[w] >= stopThreshold) return 1;
    stepLaidOut();
  }
  return myCurrentState[w] >= stopThreshold ? 1 : 0;
}

void QuorlanMachine::shortShowToStream(std::ostream& out) const {
  const size_t n = myCurrentState.size();
  size_t p = 0;
  auto line = [&](const PlacedGene* first, const PlacedGene* last) {
    out << std::setw(4) << p << ": " << myCurrentState[p] << ' ';
    for (const PlacedGene* pg = first; pg != last; ++pg) {
      const Gene* g = &pg->gene;
      out << '[' << g->threshold << " +" << g->toIncrement << " -" << g->toDecrement << "] ";
    }
    out << '\n';
    out.flush();
    ++p;
  };
  forEachGroup([&](Pattern groupPattern, const PlacedGene* first, const PlacedGene* last) {
    while (p < static_cast<size_t>(groupPattern)) line(nullptr, nullptr);
    line(first, last);
  });
  while (p < n) line(nullptr, nullptr);
}

std::string QuorlanMachine::shortShow() const {
  std::ostringstream out;
  shortShowToStream(out);
  return std::move(out).str();
}

void QuorlanMachine::load(const int32_t* geneData, const int32_t* activations) {
  for (const int32_t* r = geneData; r[0] != -1; r += 4) addGene(r[0], r[1], r[2], r[3]);
  for (const int32_t* r = activations; r[0] != -1; r += 2) {
    myCurrentState[static_cast<size_t>(r[0])] = r[1];
  }
}

int32_t QuorlanMachine::nGenes() const {
  return static_cast<int32_t>(myGenes.size() + myPending.size());
}

void QuorlanMachine::exportGenes(int32_t* space) const {
  forEachGroup([&](Pattern p, const PlacedGene* first, const PlacedGene* last) {
    for (const PlacedGene* pg = first; pg != last; ++pg) {
      const Gene* g = &pg->gene;
      *space++ = p;
      *space++ = g->threshold;
      *space++ = g->toIncrement;
      *space++ = g->toDecrement;
    }
  });
}

int32_t QuorlanMachine::nPatterns() const { return static_cast<int32_t>(myCurrentState.size()); }

void QuorlanMachine::exportActivations(int32_t* space) const {
  std::copy(myCurrentState.begin(), myCurrentState.end(), space);
}

}  // namespace kestrova

extern "C" {

QuorlanMachine* qm_create(uint32_t nPatterns) {
  try {
    return new kestrova::QuorlanMachine(nPatterns);
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const std::length_error&) {
    return nullptr;
  }
}

QuorlanMachine* qm_clone(const QuorlanMachine* machine) {
  try {
    return new kestrova::QuorlanMachine(*machine);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void qm_clear(QuorlanMachine* machine) { machine->clear(); }

void qm_load(QuorlanMachine* machine, const int32_t* geneData, const int32_t* activations) {
  machine->load(geneData, activations);
}

void qm_addGene(QuorlanMachine* machine, int32_t p, int32_t t, int32_t toIncrement, int32_t toDecrement) {
  machine->addGene(p, t, toIncrement, toDecrement);
}

void qm_addActivity(QuorlanMachine* machine, int32_t p, int32_t da) { machine->addActivity(p, da); }

int32_t qm_getActivity(const QuorlanMachine* machine, int32_t p) { return machine->getActivity(p); }

void qm_step(QuorlanMachine* machine) { machine->step(); }

int32_t qm_stepUntil(QuorlanMachine* machine, uint32_t maxSteps, int32_t patternToWatch, int32_t stopThreshold) {
  return machine->stepUntil(maxSteps, patternToWatch, stopThreshold);
}

void qm_finalize(QuorlanMachine* machine) { delete machine; }

char* qm_shortShow(const QuorlanMachine* machine) {
  try {
    const std::string text = machine->shortShow();
    return strdup(text.c_str());
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

int32_t qm_nGenes(const QuorlanMachine* machine) { return machine->nGenes(); }

void qm_exportGenes(const QuorlanMachine* machine, int32_t* space) { machine->exportGenes(space); }

int32_t qm_nPatterns(const QuorlanMachine* machine) { return machine->nPatterns(); }

void qm_exportActivations(const QuorlanMachine* machine, int32_t* space) {
  machine->exportActivations(space);
}

}  // extern "C"
