#include "evolution/BitPatternProblem.h"

#include <algorithm>

#include "machine/ColonyTrace.h"
#include "machine/VirtualMachine.h"
#include "support/Error.h"
#include "support/Util.h"

namespace kestrova {

const GenomeSpec& bpGenomeSpec(const BitPatternProblem& p) { return p.bpDNASpec.genomeSpec; }
MajorityCode bpRedundancySpec(const BitPatternProblem& p) { return bpGenomeSpec(p).redundancySpec; }
GeneSpec bpGeneSpec(const BitPatternProblem& p) { return bpGenomeSpec(p).geneSpec; }
int32_t bpExpansionFactor(const BitPatternProblem& p) { return expansionFactor(bpRedundancySpec(p)); }
int32_t bpBlockSize(const BitPatternProblem& p) { return p.bpMutationSpec.blockSize; }

std::string boolsTo01s(const std::vector<bool>& bits) {
  std::string out;
  out.reserve(bits.size());
  for (bool b : bits) out += b ? '1' : '0';
  return out;
}

std::vector<bool> patternIxsToBools(int32_t n, const std::vector<int32_t>& indices) {
  if (n <= 0) return {};
  // Sized by n, which the caller chose (a count of patterns), never by the
  // indices.
  std::vector<bool> out(static_cast<std::size_t>(n), false);
  for (int32_t i : indices)
    if (i >= 0 && i < n) out[static_cast<std::size_t>(i)] = true;
  return out;
}

std::string patternIxsTo01s(int32_t n, const std::vector<int32_t>& indices) {
  return boolsTo01s(patternIxsToBools(n, indices));
}

std::vector<Task> allInputPatterns(int32_t n) {
  if (n < 0) return {Task{}};
  // 2^(n+1) tasks: beyond n = 29 the list would not fit in memory anyway.
  if (n > 29) failIn("allInputPatterns", "too many elements: " + std::to_string(n));
  // The reversed list of sub-lists of (n, n-1, ..., 0) is the list of subsets
  // in ascending order of their bit masks, each in descending element order.
  const uint32_t count = 1u << static_cast<uint32_t>(n + 1);
  std::vector<Task> out;
  out.reserve(count);
  for (uint32_t mask = 0; mask < count; ++mask) {
    Task t;
    for (int32_t e = n; e >= 0; --e)
      if ((mask >> static_cast<uint32_t>(e)) & 1u) t.push_back(e);
    out.push_back(std::move(t));
  }
  return out;
}

namespace {

VirtualMachine genomeMachine(const BitPatternProblem& p, const GeneralBitString& genome) {
  return vmConstruct(interpretGenome(bpGenomeSpec(p), genome));
}

}  // namespace

FrozenColony genomeColony(const BitPatternProblem& p, const GeneralBitString& genome) {
  return replaceCells(genomeMachine(p, genome), p.bpColonyTemplate);
}

PatternList taskPatterns(const BitPatternProblem& p, const Task& task) {
  PatternList out;
  out.reserve(task.size());
  for (int32_t e : task) out.push_back(p.bpTaskElementToPattern(e));
  return out;
}

ColonyRunUntil runGenomeOn(const BitPatternProblem& p, const GeneralBitString& genome, const Task& task) {
  return cRunOnInputsUntil(p.bpStopIndex, p.bpMaxVMSteps, taskPatterns(p, task), genomeColony(p, genome));
}

TraceResult traceGenomeOn(const BitPatternProblem& p, const GeneralBitString& genome, const Task& task) {
  return cTraceOnInputsUntil(p.bpStopIndex, p.bpMaxVMSteps, taskPatterns(p, task), genomeColony(p, genome));
}

OnePatternResult runOnePattern(const BitPatternProblem& p, const GeneralBitString& genome, const Task& task) {
  TraceResult trace = traceGenomeOn(p, genome, task);
  // A trace always holds at least the initial state.
  if (trace.snapshots.empty()) failIn("runOnePattern", "trace without snapshots");
  const FrozenColony& last = trace.snapshots.back();
  OnePatternResult r;
  r.outputs = cReadEmitters(last);
  r.stopStep = trace.stopStep;
  std::vector<OutputList> active;
  active.reserve(trace.snapshots.size());
  for (const FrozenColony& s : trace.snapshots) active.push_back(cReadSynapses(s.inputVertex(), s));
  for (const Channel& synapse : last.synapses()) {
    const int32_t t = synapse.targetPattern;
    std::vector<bool> flags;
    flags.reserve(active.size());
    for (const OutputList& a : active) flags.push_back(std::find(a.begin(), a.end(), t) != a.end());
    r.synapseActivity.emplace_back(t, std::move(flags));
  }
  return r;
}

int32_t countCorrectCopiedBits(int32_t n, const std::vector<int32_t>& xs, const std::vector<int32_t>& ys) {
  if (n < 0) return 0;
  // Positions in exactly one of the two lists are wrong; the rest of 0 .. n
  // are right. Counted over the lists, never by walking 0 .. n.
  auto inRange = [n](const std::vector<int32_t>& v) {
    std::vector<int32_t> out;
    for (int32_t e : v)
      if (e >= 0 && e <= n) out.push_back(e);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  };
  const std::vector<int32_t> a = inRange(xs), b = inRange(ys);
  std::vector<int32_t> differ;
  std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(differ));
  const int64_t right = static_cast<int64_t>(n) + 1 - static_cast<int64_t>(differ.size());
  return static_cast<int32_t>(static_cast<uint32_t>(right));
}

namespace {
// Ratings are sums of products of problem constants; they are computed in
// wrapping 32-bit arithmetic so that no parameter choice is undefined.
uint32_t w(int32_t x) { return static_cast<uint32_t>(x); }
}  // namespace

int32_t rateColonyOn(const BitPatternProblem& p, const FrozenColony& colony, const Task& task) {
  const RunUntilEnd run = cRunOnInputsUntilEnd(p.bpStopIndex, p.bpMaxVMSteps, taskPatterns(p, task), colony);
  const int32_t score = p.bpScore(task, run.lastOutputs);
  const uint32_t base = w(p.bpTaskScoreFactor) * w(p.bpMaxVMSteps) * w(score);
  uint32_t bonus = 0;
  if (run.stopStep) bonus = w(p.bpMaxVMSteps) - w(std::max(*run.stopStep, p.bpMinVMSteps));
  return static_cast<int32_t>(base + bonus);
}

int32_t rateColony(const BitPatternProblem& p, const FrozenColony& colony) {
  uint32_t total = 0;
  for (const Task& t : p.bpAllTasks) total += w(rateColonyOn(p, colony, t));
  return static_cast<int32_t>(total);
}

int32_t rateGenome(const BitPatternProblem& p, const GeneralBitString& genome) {
  // A problem without tasks rates every genome 0 and builds no colony.
  if (p.bpAllTasks.empty()) return 0;
  // The colony lives only for this rating, inside the problem's lifetime, so
  // it borrows the template's lists: ratings running on every worker at once
  // then share no reference count.
  return rateColony(p, replaceCellsBorrowingLists(genomeMachine(p, genome), p.bpColonyTemplate));
}

int32_t bpMaximumRating(const BitPatternProblem& p) {
  const std::size_t l = p.bpAllTaskOutputElements.size();
  const uint32_t tasks = l < 32 ? (1u << l) : 0u;
  const uint32_t perTask =
      w(static_cast<int32_t>(l)) * w(p.bpTaskScoreFactor) * w(p.bpMaxVMSteps) + w(p.bpMaxVMSteps) - w(p.bpMinVMSteps);
  return static_cast<int32_t>(tasks * perTask);
}

}  // namespace kestrova
