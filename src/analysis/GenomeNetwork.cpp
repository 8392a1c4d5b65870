/*
 * Finds which genes of a genome could switch in the input and output cells during a problem's
 * tasks, and returns them as closures or as yEd graphs. Both public functions trace the tasks into
 * one TracedGenome, then filter its genes per cell through candidateGenes. The survivors go either
 * to networkClosure or, through cellDocument, to essentialConnections and the drawing, each time
 * with the source patterns of that cell's channels.
 */
#include "analysis/GenomeNetwork.h"

#include "analysis/EssentialConnections.h"
#include "analysis/NetworkClosure.h"
#include "analysis/YED.h"
#include "machine/ActivationRanges.h"
#include "machine/ColonyTrace.h"
#include "machine/VirtualMachine.h"

namespace kestrova {

namespace {

// A genome's genes and the activation ranges of every task's traced run (none
// when there are no genes or no tasks).
struct TracedGenome {
  std::vector<Gene> genes;
  // One entry per task in bpAllTasks order, or empty when nothing was traced; candidateGenes
  // relies on that to skip the merge.
  std::vector<ActivationRanges> taskRanges;
};

TracedGenome traceEveryTask(const BitPatternProblem& p, const GeneralBitString& genome) {
  TracedGenome t;
  t.genes = interpretGenome(bpGenomeSpec(p), genome);
  if (t.genes.empty() || p.bpAllTasks.empty()) return t;
  // Built once and const, so every task's trace starts from the same colony.
  const FrozenColony colony = replaceCells(vmConstruct(t.genes), p.bpColonyTemplate);
  t.taskRanges.reserve(p.bpAllTasks.size());
  for (const Task& task : p.bpAllTasks)
    t.taskRanges.push_back(
        cTraceOnInputsUntil(p.bpStopIndex, p.bpMaxVMSteps, taskPatterns(p, task), colony).activationRanges);
  return t;
}

std::vector<Gene> candidateGenes(const TracedGenome& t, Vertex cell) {
  if (t.taskRanges.empty()) return {};
  std::vector<ActivationRangeRow> rows;
  rows.reserve(t.taskRanges.size());
  for (const ActivationRanges& r : t.taskRanges) rows.push_back(r.at(cell));
  const ActivationRangeRow merged = mergeRangeArrays(rows);
  std::vector<Gene> out;
  for (const Gene& g : t.genes) {
    // Both bounds count: a merged range of -3 to 5 keeps thresholds -3 and 5 and drops 6.
    const auto& [lowest, highest] = merged.at(g.switchPattern);
    if (lowest <= g.switchThreshold && g.switchThreshold <= highest) out.push_back(g);
  }
  return out;
}

std::vector<int32_t> sourcePatterns(const ChannelList& channels) {
  std::vector<int32_t> out;
  out.reserve(channels.size());
  for (const Channel& c : channels) out.push_back(c.sourcePattern);
  return out;
}

XmlElement cellDocument(const TracedGenome& t, Vertex cell, const ChannelList& channels,
                        const std::vector<int32_t>& inputPatterns) {
  const ConnectionMap connections = essentialConnections(sourcePatterns(channels), candidateGenes(t, cell));
  return yedScaffold(yedPrettyGraph(inputPatterns, channels, connections));
}

}  // namespace

std::pair<std::vector<Gene>, std::vector<Gene>> interestingGenes(const BitPatternProblem& problem,
                                                                 const GeneralBitString& genome) {
  // Returns before decoding, so an undecodable genome does not fail here, whereas fullYEDGraph
  // decodes it even without tasks and then draws documents with no candidate genes.
  if (problem.bpAllTasks.empty()) return {};
  const TracedGenome t = traceEveryTask(problem, genome);
  const TemplateColony& colony = problem.bpColonyTemplate;
  return {networkClosure(candidateGenes(t, colony.inputVertex()), sourcePatterns(colony.synapses())),
          networkClosure(candidateGenes(t, colony.outputVertex()), sourcePatterns(colony.emitters()))};
}

std::pair<XmlElement, XmlElement> fullYEDGraph(const BitPatternProblem& problem, const GeneralBitString& genome) {
  const TracedGenome t = traceEveryTask(problem, genome);
  const TemplateColony& colony = problem.bpColonyTemplate;

  // The role pattern leads, and the others are appended without removing repeats: two synapses
  // with one target pattern give two entries.
  std::vector<int32_t> inputCellInputs{colony.inputRolePattern()};
  for (int32_t e : problem.bpAllTaskInputElements) inputCellInputs.push_back(problem.bpTaskElementToPattern(e));
  std::vector<int32_t> outputCellInputs{colony.outputRolePattern()};
  for (const Channel& s : colony.synapses()) outputCellInputs.push_back(s.targetPattern);

  return {cellDocument(t, colony.inputVertex(), colony.synapses(), inputCellInputs),
          cellDocument(t, colony.outputVertex(), colony.emitters(), outputCellInputs)};
}

}  // namespace kestrova
