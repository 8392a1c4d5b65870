#include "machine/Colony.h"

#include <algorithm>

namespace kestrova {

namespace {

bool contains(const OutputList& outputs, int32_t symbol) {
  return std::find(outputs.begin(), outputs.end(), symbol) != outputs.end();
}

// One colony step with the input cell already found (null when there are no
// inputs, so a colony without an input cell can still run without inputs).
OutputList stepWithInputCell(const PatternList& inputs, HQuorlanMachine* inputMachine, WorkingColony& colony) {
  if (inputMachine) uvmSendInputs(inputs, *inputMachine);
  ucSendMessages(colony);
  ucSendRoles(colony);
  forEachVertexAnnotationM_(colony.colonyMembers(), [](HQuorlanMachine& m) { uvmStep(m); });
  return ucReadEmitters(colony);
}

// The walks of one colony step with every cell looked up once, for runs of
// many steps: a step is then a pass over flat arrays instead of map walks and
// lookups. The walks keep the order of the plain step (cells ascending,
// edges as the adjacency map lists them), and a vertex without a cell fails
// at the same point of the same step as there: the plan keeps it as a null
// machine and looks it up (which fails) only when the plain step would.
// Valid while the colony's maps keep their shape, which runs never change.
class StepPlan {
 public:
  StepPlan(const PatternList& inputs, WorkingColony& colony) : colony_(colony), inputs_(inputs) {
    auto& members = colony.colonyMembers();
    auto& cells = members.mutableAnnotations();
    if (!inputs.empty()) input_ = &inputCell(colony);
    cells_.reserve(cells.size());
    for (auto& [v, machine] : cells) {
      const int32_t role = v == colony.inputVertex()    ? colony.inputRolePattern()
                           : v == colony.outputVertex() ? colony.outputRolePattern()
                                                        : colony.internalRolePattern();
      cells_.push_back({&machine, role});
    }
    if (!colony.synapses().empty()) {
      for (const auto& [u, successors] : members.adjacencies()) {
        if (successors.empty()) continue;
        HQuorlanMachine* source = find(cells, u);
        for (Vertex v : successors) edges_.push_back({source, find(cells, v), u, v});
      }
    }
    if (!colony.emitters().empty()) output_ = find(cells, colony.outputVertex());
  }

  // One step, as stepWithInputCell; the emitted symbols replace `out`.
  void step(OutputList& out) {
    if (input_) uvmSendInputs(inputs_, *input_);
    sendMessages();
    for (const Cell& c : cells_) uvmAddActivation(1, c.role, *c.machine);
    for (const Cell& c : cells_) uvmStep(*c.machine);
    readEmitters(out);
  }

 private:
  struct Cell {
    HQuorlanMachine* machine;
    int32_t role;
  };
  struct Edge {
    HQuorlanMachine* source;  // null: no cell (looked up, and so failed, when used)
    HQuorlanMachine* target;
    Vertex u, v;
  };

  static HQuorlanMachine* find(AnnotatedGraph<HQuorlanMachine>::AnnotationMap& cells, Vertex v) {
    auto it = cells.find(v);
    return it == cells.end() ? nullptr : &it->second;
  }

  void sendMessages() {
    const ChannelList& synapses = colony_.synapses();
    auto& members = colony_.colonyMembers();
    for (const Edge& e : edges_) {
      HQuorlanMachine& source = e.source ? *e.source : members.annotation(e.u);
      for (const Channel& s : synapses) {
        if (uvmGetActivation(s.sourcePattern, source) < s.sourceThreshold) continue;
        uvmAddActivation(-s.activationCost, s.sourcePattern, source);
        HQuorlanMachine& target = e.target ? *e.target : members.annotation(e.v);
        uvmAddActivation(s.activationOutput, s.targetPattern, target);
      }
    }
  }

  void readEmitters(OutputList& out) {
    out.clear();
    const ChannelList& emitters = colony_.emitters();
    if (emitters.empty()) return;
    const HQuorlanMachine& cell = output_ ? *output_ : outputCell(colony_);
    for (const Channel& e : emitters)
      if (uvmGetActivation(e.sourcePattern, cell) >= e.sourceThreshold) out.push_back(e.targetPattern);
  }

  WorkingColony& colony_;
  const PatternList& inputs_;
  HQuorlanMachine* input_ = nullptr;
  HQuorlanMachine* output_ = nullptr;
  std::vector<Cell> cells_;
  std::vector<Edge> edges_;
};

// The loop of a run until the stop symbol: `last` ends as the last outputs,
// `onStep` sees every step's outputs; yields the stop step.
template <class OnStep>
std::optional<int32_t> runUntil(int32_t stop, int32_t limit, const PatternList& inputs, WorkingColony& colony,
                                OutputList& last, OnStep&& onStep) {
  last = ucReadEmitters(colony);
  if (contains(last, stop)) return 0;
  if (limit <= 0) return std::nullopt;
  StepPlan plan(inputs, colony);
  for (int32_t k = 1;; ++k) {
    plan.step(last);
    onStep(last);
    if (contains(last, stop)) return k;
    if (k >= limit) return std::nullopt;
  }
}

}  // namespace

WorkingColony thawCopy(const FrozenColony& colony) {
  return colony.withMembers(mapAnnotations(
      [](const VirtualMachine& vm) { return clone(unsafeThaw(vm)); }, colony.colonyMembers()));
}

FrozenColony unsafeFreezeColony(const WorkingColony& colony) {
  return mapCells([](const HQuorlanMachine& m) { return unsafeFreeze(m); }, colony);
}

FrozenColony snapshotColony(const WorkingColony& colony) {
  return mapCells([](const HQuorlanMachine& m) { return unsafeFreeze(clone(m)); }, colony);
}

std::optional<int32_t> uvmReadChannel(const HQuorlanMachine& machine, const Channel& channel) {
  if (uvmGetActivation(channel.sourcePattern, machine) >= channel.sourceThreshold) return channel.targetPattern;
  return std::nullopt;
}

std::optional<int32_t> vmReadChannel(const VirtualMachine& machine, const Channel& channel) {
  if (vmGetActivation(channel.sourcePattern, machine) >= channel.sourceThreshold) return channel.targetPattern;
  return std::nullopt;
}

ChannelList vmActiveChannels(const VirtualMachine& machine, const ChannelList& channels) {
  ChannelList out;
  for (const Channel& c : channels)
    if (vmReadChannel(machine, c)) out.push_back(c);
  return out;
}

void ucSendInputs(const PatternList& inputs, WorkingColony& colony) {
  if (inputs.empty()) return;
  uvmSendInputs(inputs, inputCell(colony));
}

void ucSendMessages(WorkingColony& colony) {
  const ChannelList& synapses = colony.synapses();
  if (synapses.empty()) return;
  auto& members = colony.colonyMembers();
  // Walks the adjacency map directly (no edge list is built): messages are not
  // buffered, so every read sees the additions made before it in this call.
  for (const auto& [u, successors] : members.adjacencies()) {
    for (Vertex v : successors) {
      HQuorlanMachine& source = members.annotation(u);
      HQuorlanMachine* target = nullptr;
      for (const Channel& s : synapses) {
        if (uvmGetActivation(s.sourcePattern, source) < s.sourceThreshold) continue;
        uvmAddActivation(-s.activationCost, s.sourcePattern, source);
        if (!target) target = &members.annotation(v);
        uvmAddActivation(s.activationOutput, s.targetPattern, *target);
      }
    }
  }
}

void ucSendRoles(WorkingColony& colony) {
  for (auto& [v, machine] : colony.colonyMembers().mutableAnnotations()) {
    const int32_t role = v == colony.inputVertex()    ? colony.inputRolePattern()
                         : v == colony.outputVertex() ? colony.outputRolePattern()
                                                      : colony.internalRolePattern();
    uvmAddActivation(1, role, machine);
  }
}

OutputList ucReadEmitters(const WorkingColony& colony) {
  OutputList out;
  if (colony.emitters().empty()) return out;
  const HQuorlanMachine& cell = outputCell(colony);
  for (const Channel& e : colony.emitters())
    if (auto symbol = uvmReadChannel(cell, e)) {
      // One allocation for the whole list, and none while nothing is active.
      if (out.empty()) out.reserve(colony.emitters().size());
      out.push_back(*symbol);
    }
  return out;
}

OutputList ucStep(const PatternList& inputs, WorkingColony& colony) {
  return stepWithInputCell(inputs, inputs.empty() ? nullptr : &inputCell(colony), colony);
}

OutputList cReadEmitters(const FrozenColony& colony) {
  OutputList out;
  if (colony.emitters().empty()) return out;
  const VirtualMachine& cell = outputCell(colony);
  for (const Channel& e : colony.emitters())
    if (auto symbol = vmReadChannel(cell, e)) out.push_back(*symbol);
  return out;
}

OutputList cReadSynapses(Vertex vertex, const FrozenColony& colony) {
  OutputList out;
  if (colony.synapses().empty()) return out;
  const VirtualMachine& cell = vertexAnnotation(vertex, colony.colonyMembers());
  for (const Channel& s : colony.synapses())
    if (auto symbol = vmReadChannel(cell, s)) out.push_back(*symbol);
  return out;
}

std::pair<int32_t, int32_t> cPatternRange(const FrozenColony& colony) { return vmPatternRange(inputCell(colony)); }

std::string cShortShow(const FrozenColony& colony) {
  std::string out = "Input vertex: ";
  showsPrec(kPrecTop, colony.inputVertex(), out);
  out += "\nOutput vertex: ";
  showsPrec(kPrecTop, colony.outputVertex(), out);
  out += "\nRole patterns: ";
  showsPrec(kPrecTop,
            std::tuple<int32_t, int32_t, int32_t>(colony.inputRolePattern(), colony.outputRolePattern(),
                                                  colony.internalRolePattern()),
            out);
  out += "\nSynapses: ";
  showsPrec(kPrecTop, colony.synapses(), out);
  out += "\nEmitters: ";
  showsPrec(kPrecTop, colony.emitters(), out);
  out += "\nNetwork:\n";
  out += showNetwork(colony.colonyMembers());
  out += "\nCells:\n";
  for (const auto& [v, cell] : colony.colonyMembers().vertexAnnotationMap()) {
    showsPrec(kPrecTop, v, out);
    out += '\n';
    out += vmShortShow(cell);
    out += '\n';
  }
  return out;
}

RunOutputs ucRunOnInputs(int32_t steps, const PatternList& inputs, WorkingColony& colony) {
  RunOutputs r;
  r.lastOutputs = ucReadEmitters(colony);
  if (steps <= 0) return r;
  StepPlan plan(inputs, colony);
  r.stepOutputs.reserve(static_cast<size_t>(steps < 4096 ? steps : 4096));
  for (int32_t k = 0; k < steps; ++k) {
    plan.step(r.lastOutputs);
    r.stepOutputs.push_back(r.lastOutputs);
  }
  return r;
}

RunUntilOutputs ucRunOnInputsUntil(int32_t stop, int32_t limit, const PatternList& inputs,
                                   WorkingColony& colony) {
  RunUntilOutputs r;
  if (limit > 0) r.stepOutputs.reserve(static_cast<size_t>(limit < 4096 ? limit : 4096));
  r.stopStep = runUntil(stop, limit, inputs, colony, r.lastOutputs,
                        [&r](const OutputList& out) { r.stepOutputs.push_back(out); });
  return r;
}

RunUntilEnd ucRunOnInputsUntilEnd(int32_t stop, int32_t limit, const PatternList& inputs,
                                  WorkingColony& colony) {
  RunUntilEnd r;
  r.stopStep = runUntil(stop, limit, inputs, colony, r.lastOutputs, [](const OutputList&) {});
  return r;
}

ColonyRun cRunOnInputs(int32_t steps, const PatternList& inputs, const FrozenColony& colony) {
  WorkingColony work = thawCopy(colony);
  RunOutputs r = ucRunOnInputs(steps, inputs, work);
  return {unsafeFreezeColony(work), std::move(r.lastOutputs), std::move(r.stepOutputs)};
}

ColonyRunUntil cRunOnInputsUntil(int32_t stop, int32_t limit, const PatternList& inputs,
                                 const FrozenColony& colony) {
  WorkingColony work = thawCopy(colony);
  RunUntilOutputs r = ucRunOnInputsUntil(stop, limit, inputs, work);
  return {unsafeFreezeColony(work), std::move(r.lastOutputs), std::move(r.stepOutputs), r.stopStep};
}

RunUntilEnd cRunOnInputsUntilEnd(int32_t stop, int32_t limit, const PatternList& inputs,
                                 const FrozenColony& colony) {
  WorkingColony work = thawCopy(colony);
  return ucRunOnInputsUntilEnd(stop, limit, inputs, work);
}

}  // namespace kestrova
