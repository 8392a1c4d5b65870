#pragma once
// A colony: cells at the vertices of an annotated graph, coupled by channels.
//
// `Colony<C>` is generic in its cell type: an empty placeholder in the
// problems' templates, a frozen machine (`VirtualMachine`) for the pure `c`
// operations, a bare machine handle (`HQuorlanMachine`) for the in-place `uc`
// operations (a "working colony"). `mapCells` converts between them.
//
// Ownership: the five integers are held by value; the synapse and emitter
// lists and the successor lists are immutable and shared by every colony
// derived by mapping or cloning. The cells belong to the member graph; in a
// working colony the machines are changed in place by the step, and every
// vertex must hold its own machine (`cloneColony` guarantees that).
//
// Threads: a colony of frozen machines is an immutable value, readable from
// any thread; a working colony belongs to one computation at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "machine/AnnotatedGraph.h"
#include "machine/Channel.h"
#include "machine/VirtualMachine.h"

namespace kestrova {

using ChannelList = std::vector<Channel>;

// The empty cell of a template colony; it carries no data.
struct EmptyCell {
  friend bool operator==(EmptyCell, EmptyCell) { return true; }
};

template <class C>
class Colony {
 public:
  Colony(int32_t inputVertex, int32_t outputVertex, int32_t inputRolePattern, int32_t outputRolePattern,
         int32_t internalRolePattern, ChannelList synapses, ChannelList emitters, AnnotatedGraph<C> colonyMembers)
      : Colony(inputVertex, outputVertex, inputRolePattern, outputRolePattern, internalRolePattern,
               std::make_shared<const ChannelList>(std::move(synapses)),
               std::make_shared<const ChannelList>(std::move(emitters)), std::move(colonyMembers)) {}

  // No cells, no channels, every integer 0 (the starting point of a reader).
  Colony() : Colony(0, 0, 0, 0, 0, ChannelList{}, ChannelList{}, AnnotatedGraph<C>{}) {}

  // Shares existing channel lists (mapping and cloning use this).
  Colony(int32_t inputVertex, int32_t outputVertex, int32_t inputRolePattern, int32_t outputRolePattern,
         int32_t internalRolePattern, std::shared_ptr<const ChannelList> synapses,
         std::shared_ptr<const ChannelList> emitters, AnnotatedGraph<C> colonyMembers)
      : inputVertex_(inputVertex),
        outputVertex_(outputVertex),
        inputRolePattern_(inputRolePattern),
        outputRolePattern_(outputRolePattern),
        internalRolePattern_(internalRolePattern),
        synapses_(synapses ? std::move(synapses) : std::make_shared<const ChannelList>()),
        emitters_(emitters ? std::move(emitters) : std::make_shared<const ChannelList>()),
        members_(std::move(colonyMembers)) {}

  int32_t inputVertex() const { return inputVertex_; }
  int32_t outputVertex() const { return outputVertex_; }
  int32_t inputRolePattern() const { return inputRolePattern_; }
  int32_t outputRolePattern() const { return outputRolePattern_; }
  int32_t internalRolePattern() const { return internalRolePattern_; }
  const ChannelList& synapses() const { return *synapses_; }
  const ChannelList& emitters() const { return *emitters_; }
  const AnnotatedGraph<C>& colonyMembers() const { return members_; }
  // The member graph with its cells open for change in place (working colonies).
  AnnotatedGraph<C>& colonyMembers() { return members_; }

  const std::shared_ptr<const ChannelList>& sharedSynapses() const { return synapses_; }
  const std::shared_ptr<const ChannelList>& sharedEmitters() const { return emitters_; }

  // A colony of the same wiring with another member graph.
  template <class D>
  Colony<D> withMembers(AnnotatedGraph<D> members) const {
    return Colony<D>(inputVertex_, outputVertex_, inputRolePattern_, outputRolePattern_, internalRolePattern_,
                     synapses_, emitters_, std::move(members));
  }

 private:
  int32_t inputVertex_, outputVertex_, inputRolePattern_, outputRolePattern_, internalRolePattern_;
  std::shared_ptr<const ChannelList> synapses_, emitters_;
  AnnotatedGraph<C> members_;
};

template <class C>
bool operator==(const Colony<C>& a, const Colony<C>& b) {
  return a.inputVertex() == b.inputVertex() && a.outputVertex() == b.outputVertex() &&
         a.inputRolePattern() == b.inputRolePattern() && a.outputRolePattern() == b.outputRolePattern() &&
         a.internalRolePattern() == b.internalRolePattern() && a.synapses() == b.synapses() &&
         a.emitters() == b.emitters() && a.colonyMembers() == b.colonyMembers();
}

// The vertices that hold cells, ascending.
template <class C>
std::vector<Vertex> cellIndices(const Colony<C>& colony) {
  std::vector<Vertex> out;
  out.reserve(colony.colonyMembers().vertexAnnotationMap().size());
  for (const auto& [v, c] : colony.colonyMembers().vertexAnnotationMap()) out.push_back(v);
  return out;
}

// (lowest, highest) cell vertex; a colony without cells is an error.
template <class C>
std::pair<Vertex, Vertex> cellIndexRange(const Colony<C>& colony) {
  const auto& m = colony.colonyMembers().vertexAnnotationMap();
  if (m.empty()) failIn("cellIndexRange", "colony has no cells");
  return {m.begin()->first, m.rbegin()->first};
}

template <class C>
const C& inputCell(const Colony<C>& colony) {
  return colony.colonyMembers().annotation(colony.inputVertex());
}
template <class C>
C& inputCell(Colony<C>& colony) {
  return colony.colonyMembers().annotation(colony.inputVertex());
}

template <class C>
const C& outputCell(const Colony<C>& colony) {
  return colony.colonyMembers().annotation(colony.outputVertex());
}
template <class C>
C& outputCell(Colony<C>& colony) {
  return colony.colonyMembers().annotation(colony.outputVertex());
}

template <class F, class C>
auto mapCells(F&& f, const Colony<C>& colony) {
  return colony.withMembers(mapAnnotations(std::forward<F>(f), colony.colonyMembers()));
}

// One given value at every vertex.
template <class D, class C>
Colony<D> replaceCells(const D& value, const Colony<C>& colony) {
  return colony.withMembers(replaceAnnotations(value, colony.colonyMembers()));
}

// The same as replaceCells, except that the new colony refers to `colony`'s
// lists (synapses, emitters, successor lists) without owning them: making it,
// copying it, and mapping, cloning or thawing what derives from it touch no
// reference count. Many threads rating genomes of one problem at once would
// otherwise all update the counts of that problem's template lists, and wait
// on each other for the cache line that holds them.
//
// The new colony and everything derived from it are valid only while the
// lists of `colony` live (while the problem that holds the template lives):
// use it for work that ends before, such as a rating, and never for colonies
// that are kept (traces, runs handed to callers), which replaceCells makes.
template <class D, class C>
Colony<D> replaceCellsBorrowingLists(const D& value, const Colony<C>& colony) {
  auto unowned = [](const auto& shared) {
    using T = typename std::decay_t<decltype(shared)>::element_type;
    // The aliasing constructor over an empty owner: a plain pointer in the
    // form of a shared one, with no control block to count in.
    return std::shared_ptr<T>(std::shared_ptr<T>(), shared.get());
  };
  typename AnnotatedGraph<D>::AnnotationMap cells;
  for (const auto& [v, c] : colony.colonyMembers().vertexAnnotationMap()) cells.emplace_hint(cells.end(), v, value);
  AnnotatedGraph<D> members(std::move(cells), unowned(colony.colonyMembers().sharedAdjacencies()));
  return Colony<D>(colony.inputVertex(), colony.outputVertex(), colony.inputRolePattern(),
                   colony.outputRolePattern(), colony.internalRolePattern(), unowned(colony.sharedSynapses()),
                   unowned(colony.sharedEmitters()), std::move(members));
}

// Deep copy: every vertex's cell is cloned separately with `cloneOne`, in
// ascending vertex order, so the copy holds a distinct cell at every vertex
// even where one cell object stands at several. Lists are shared.
template <class C, class F>
Colony<C> cloneColonyWith(const Colony<C>& colony, F&& cloneOne) {
  return colony.withMembers(cloneGraphWith(colony.colonyMembers(), std::forward<F>(cloneOne)));
}

// ---------------------------------------------------------------------------
// Colonies of machines: stepping and running.
//
// A working colony (`WorkingColony`) holds bare machine handles and is changed
// in place by the `uc` operations; a `FrozenColony` holds virtual machines and
// is only read by the `c` operations, which run private clones.

using WorkingColony = Colony<HQuorlanMachine>;
using FrozenColony = Colony<VirtualMachine>;
using OutputList = std::vector<int32_t>;

// Private working copy: every vertex's machine cloned separately, in ascending
// vertex order; the frozen colony is only read.
WorkingColony thawCopy(const FrozenColony& colony);
// Freezes the working colony's machines without copying; the caller makes no
// further change to them.
FrozenColony unsafeFreezeColony(const WorkingColony& colony);
// A frozen copy of the working colony's current state (fresh clones).
FrozenColony snapshotColony(const WorkingColony& colony);

// The channel's target pattern when it is active in the machine, else nothing.
std::optional<int32_t> uvmReadChannel(const HQuorlanMachine& machine, const Channel& channel);
std::optional<int32_t> vmReadChannel(const VirtualMachine& machine, const Channel& channel);
// The active channels of the list, in list order, duplicates kept.
ChannelList vmActiveChannels(const VirtualMachine& machine, const ChannelList& channels);

void ucSendInputs(const PatternList& inputs, WorkingColony& colony);
void ucSendMessages(WorkingColony& colony);
void ucSendRoles(WorkingColony& colony);
OutputList ucReadEmitters(const WorkingColony& colony);
// Inputs, messages, roles, one machine step per cell, then the output symbols.
// Allocates nothing but the returned list.
OutputList ucStep(const PatternList& inputs, WorkingColony& colony);

OutputList cReadEmitters(const FrozenColony& colony);
OutputList cReadSynapses(Vertex vertex, const FrozenColony& colony);
std::pair<int32_t, int32_t> cPatternRange(const FrozenColony& colony);

// A multi-line summary for people: vertices, role patterns, channels, the
// network and every cell's machine dump.
std::string cShortShow(const FrozenColony& colony);

struct RunOutputs {
  OutputList lastOutputs;
  std::vector<OutputList> stepOutputs;  // one entry per step performed
};

struct RunUntilOutputs {
  OutputList lastOutputs;
  std::vector<OutputList> stepOutputs;
  std::optional<int32_t> stopStep;  // steps after which the stop symbol was first emitted
};

// The end of a run until the stop symbol, without the per-step record.
struct RunUntilEnd {
  OutputList lastOutputs;
  std::optional<int32_t> stopStep;
};

struct ColonyRun {
  FrozenColony colony;  // the colony after the run
  OutputList lastOutputs;
  std::vector<OutputList> stepOutputs;
};

struct ColonyRunUntil {
  FrozenColony colony;
  OutputList lastOutputs;
  std::vector<OutputList> stepOutputs;
  std::optional<int32_t> stopStep;
};

RunOutputs ucRunOnInputs(int32_t steps, const PatternList& inputs, WorkingColony& colony);
ColonyRun cRunOnInputs(int32_t steps, const PatternList& inputs, const FrozenColony& colony);
// Runs until `stop` is among a step's outputs (tested first, also before any
// step) or `limit` steps have been made; a limit of 0 or less allows none.
RunUntilOutputs ucRunOnInputsUntil(int32_t stop, int32_t limit, const PatternList& inputs,
                                   WorkingColony& colony);
ColonyRunUntil cRunOnInputsUntil(int32_t stop, int32_t limit, const PatternList& inputs,
                                 const FrozenColony& colony);
// The same runs when only their end is wanted (rating): the same steps, last
// outputs and stop step, without keeping every step's outputs or the final
// colony. The step's outputs go to one reused buffer, so a run allocates
// nothing beyond its private clone once its cells are looked up.
RunUntilEnd ucRunOnInputsUntilEnd(int32_t stop, int32_t limit, const PatternList& inputs, WorkingColony& colony);
RunUntilEnd cRunOnInputsUntilEnd(int32_t stop, int32_t limit, const PatternList& inputs,
                                 const FrozenColony& colony);

// Record text: "Colony {inputVertex = 0, ..., colonyMembers = AnnotatedGraph
// {...}}", cells written with their own text form; enclosed in parentheses
// when d >= 11.
template <class C>
void showsPrec(int d, const Colony<C>& c, std::string& out) {
  showRecord(d, out, "Colony", named("inputVertex", c.inputVertex()), named("outputVertex", c.outputVertex()),
             named("inputRolePattern", c.inputRolePattern()), named("outputRolePattern", c.outputRolePattern()),
             named("internalRolePattern", c.internalRolePattern()), named("synapses", c.synapses()),
             named("emitters", c.emitters()), named("colonyMembers", c.colonyMembers()));
}

// Reads the record text back; cells are read with the cell type's reader
// (frozen machines have none, so only colonies of readable cells read back).
// Nothing is checked beyond the text: an input vertex without a cell reads.
template <class C>
bool readBare(Parser& p, int d, Colony<C>& c) {
  int32_t inputVertex = 0, outputVertex = 0, inputRole = 0, outputRole = 0, internalRole = 0;
  ChannelList synapses, emitters;
  AnnotatedGraph<C> members;
  if (!readRecord(p, d, "Colony", named("inputVertex", inputVertex), named("outputVertex", outputVertex),
                  named("inputRolePattern", inputRole), named("outputRolePattern", outputRole),
                  named("internalRolePattern", internalRole), named("synapses", synapses),
                  named("emitters", emitters), named("colonyMembers", members)))
    return false;
  c = Colony<C>(inputVertex, outputVertex, inputRole, outputRole, internalRole, std::move(synapses),
                std::move(emitters), std::move(members));
  return true;
}

// The colony's clone interface, available when the cell type clones.
template <Clone C>
Colony<C> clone(const Colony<C>& colony) {
  return colony.withMembers(clone(colony.colonyMembers()));
}

}  // namespace kestrova
