#pragma once
/* The gene-network machine of one cell, and its flat function interface.
 *
 * A machine holds one signed 32-bit activation per pattern (patterns 0 to
 * n - 1, n fixed at creation) and a set of genes. A gene sits in the group of
 * its switching pattern; in a step every gene whose switching pattern's
 * activation (from before the step) is at least the gene's threshold adds one
 * to its `toIncrement` pattern and takes one from its `toDecrement` pattern.
 *
 * The rest of the system reaches a machine only through the fifteen `qm_*`
 * functions below (C linkage, usable from C: in a C translation unit only
 * they and the opaque type `QuorlanMachine` are visible), and as a rule only
 * through the machine handle (HQuorlanMachine.h), which sizes a machine from
 * its genes and checks pattern indices. The functions themselves check
 * nothing: every pattern index given to them or stored in a gene must lie in
 * 0 .. n - 1, the machine pointer must designate a live machine (only
 * `qm_finalize` accepts null), and export arrays must have room for
 * 4 * `qm_nGenes` resp. `qm_nPatterns` integers.
 *
 * Ownership: `qm_create` and `qm_clone` return a machine the caller owns and
 * releases with `qm_finalize`; they return null when memory is exhausted.
 * `qm_shortShow` returns a NUL-terminated text from `malloc` that the caller
 * releases with `free`, or null when memory is exhausted. `qm_addGene`,
 * `qm_load` and the first `qm_step` or `qm_stepUntil` after genes were added
 * (which lays the genes out) raise std::bad_alloc to a C++ caller when memory
 * is exhausted; a C caller has no way to recover from that.
 *
 * Threads: no locking. A change needs exclusive use of the machine; the
 * read-only functions write nothing (not even caches) and may run at the same
 * time on a machine that nobody changes. Distinct machines are independent.
 */

#include <stdint.h>

#ifdef __cplusplus

#include <iosfwd>
#include <string>
#include <vector>

namespace kestrova {

using Pattern = int32_t;
using Activation = int32_t;

class QuorlanMachine {
 public:
  // A gene as the machine stores it; its switching pattern is the group that
  // holds it. (A different record from the genome model's gene, hence nested.)
  struct Gene {
    Activation threshold;
    Pattern toIncrement;
    Pattern toDecrement;

    Gene(Activation threshold_, Pattern toIncrement_, Pattern toDecrement_)
        : threshold(threshold_), toIncrement(toIncrement_), toDecrement(toDecrement_) {}
  };

  // n empty gene groups, every activation 0.
  explicit QuorlanMachine(uint32_t nPatterns);

  // Every current activation becomes 0; genes stay.
  void clear();
  Activation getActivity(Pattern p) const;
  // The activation of p becomes max(0, activation + da) (computed without
  // overflow); returns the new value.
  Activation addActivity(Pattern p, Activation da);
  // Appends the gene {t, toIncrement, toDecrement} to group p.
  void addGene(Pattern p, Activation t, Pattern toIncrement, Pattern toDecrement);
  // One synchronous step; allocates nothing once the genes are laid out.
  void step();
  // Tests the watched pattern before the first step and after every step;
  // returns 1 as soon as it reaches the threshold, else 0 after maxSteps steps.
  int32_t stepUntil(uint32_t maxSteps, Pattern patternToWatch, Activation stopThreshold);
  // One line per pattern: "%4d: <activation> " then "[t +i -d] " per gene.
  void shortShowToStream(std::ostream& out) const;
  std::string shortShow() const;
  // Appends the gene records (pattern, threshold, toIncrement, toDecrement)
  // of `geneData` up to the record whose pattern is -1, then assigns the
  // activation records (pattern, activation) of `activations` up to the
  // record whose pattern is -1 (no clamp; a later record wins).
  void load(const int32_t* geneData, const int32_t* activations);
  int32_t nGenes() const;
  // Four integers per gene (p, threshold, toIncrement, toDecrement), grouped
  // by switching pattern ascending, each group in order of addition.
  void exportGenes(int32_t* space) const;
  int32_t nPatterns() const;
  void exportActivations(int32_t* space) const;

  QuorlanMachine(const QuorlanMachine& other);
  QuorlanMachine& operator=(const QuorlanMachine&) = delete;
  ~QuorlanMachine();

  // Machines alive in the process right now (all threads); for leak tests.
  static int64_t liveMachines();

 private:
  // A gene together with its switching pattern.
  struct PlacedGene {
    Pattern pattern;
    Gene gene;
  };

  // Calls f(pattern, first, last) for every non-empty group, ascending, with
  // the genes of the group in order of addition. Writes nothing.
  template <class F>
  void forEachGroup(F&& f) const;
  // All genes grouped: the laid-out ones merged with the pending ones.
  std::vector<PlacedGene> groupedGenes() const;
  // Moves the pending genes into the laid-out array.
  void layOutGenes();
  // The step proper, on laid-out genes.
  void stepLaidOut() noexcept;

  // The genes are kept in one contiguous array, sorted stably by switching
  // pattern (so grouped, each group in order of addition), so that a step is
  // one pass over one array. Genes added after the last lay-out wait in
  // `myPending` (in order of addition) until the next step or copy lays them
  // out, so that building a machine gene by gene costs no reshuffling.
  // Readers see both parts merged.
  std::vector<PlacedGene> myGenes;
  std::vector<PlacedGene> myPending;
  std::vector<Activation> myCurrentState;
  // Scratch of `step`; between steps it holds the activations from before
  // the last step, which nothing reads.
  std::vector<Activation> myNextState;
};

}  // namespace kestrova

typedef kestrova::QuorlanMachine QuorlanMachine;

extern "C" {
#else
typedef struct QuorlanMachine QuorlanMachine;
#endif

QuorlanMachine* qm_create(uint32_t nPatterns);
QuorlanMachine* qm_clone(const QuorlanMachine* machine);
void qm_clear(QuorlanMachine* machine);
void qm_load(QuorlanMachine* machine, const int32_t* geneData, const int32_t* activations);
void qm_addGene(QuorlanMachine* machine, int32_t p, int32_t t, int32_t toIncrement, int32_t toDecrement);
void qm_addActivity(QuorlanMachine* machine, int32_t p, int32_t da);
int32_t qm_getActivity(const QuorlanMachine* machine, int32_t p);
void qm_step(QuorlanMachine* machine);
int32_t qm_stepUntil(QuorlanMachine* machine, uint32_t maxSteps, int32_t patternToWatch, int32_t stopThreshold);
void qm_finalize(QuorlanMachine* machine);
char* qm_shortShow(const QuorlanMachine* machine);
int32_t qm_nGenes(const QuorlanMachine* machine);
void qm_exportGenes(const QuorlanMachine* machine, int32_t* space);
int32_t qm_nPatterns(const QuorlanMachine* machine);
void qm_exportActivations(const QuorlanMachine* machine, int32_t* space);

#ifdef __cplusplus
}
#endif
