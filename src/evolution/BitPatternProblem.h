#pragma once
// The bit-pattern problem: the complete definition of one named evolution
// problem, and running, tracing and rating genomes on its tasks.
//
// A `BitPatternProblem` carries the colony template into whose every cell a
// genome's machine is placed, the tasks (each the list of input elements that
// are on), the step limits and stop symbol of a run, the scoring function and
// its weight, the description of random initial genomes (whose genome
// spec also decodes every genome of the problem), the reproduction
// parameters and the database files of the population directory. The nine
// named problems (ProblemDefinitions.h) are values of this record.
//
// Genomes are never run directly: `genomeColony` decodes a genome into genes,
// builds one machine from them and puts that one frozen machine into every
// cell of the template. Every run clones the cells it changes, so one genome
// colony serves any number of runs and stays unchanged.
//
// A genome with no genes becomes a colony of empty machines (no pattern, no
// gene): every activation reads 0, nothing is emitted, and it is rated like
// any genome whose genes never reach the colony's patterns, instead of
// failing the whole generation it was bred in.
//
// Threads: a problem value is immutable once built (its two function fields
// are pure) and may be shared by any number of threads; every operation here
// is a pure function that works on private copies of machines, so ratings of
// different genomes run in parallel.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/RandomPopulation.h"
#include "bits/BitString.h"
#include "database/DatabaseSpec.h"
#include "evolution/SelectionSpec.h"
#include "genetics/Genome.h"
#include "machine/Colony.h"
#include "machine/ColonyTrace.h"

namespace kestrova {

// The input elements of one task that are on.
using Task = std::vector<int32_t>;
// The template colony: its cells are placeholders replaced in every run.
using TemplateColony = Colony<EmptyCell>;
// Input element -> the pattern on which it is fed to the input cell.
using ElementToPattern = std::function<int32_t(int32_t)>;
// (task, symbols emitted at the end of a run) -> score.
using TaskScore = std::function<int32_t(const Task&, const OutputList&)>;

struct BitPatternProblem {
  TemplateColony bpColonyTemplate;
  std::vector<Task> bpAllTasks;
  std::vector<int32_t> bpAllTaskInputElements;
  std::vector<int32_t> bpAllTaskOutputElements;
  ElementToPattern bpTaskElementToPattern;
  int32_t bpMinVMSteps;
  int32_t bpMaxVMSteps;
  int32_t bpStopIndex;
  TaskScore bpScore;
  int32_t bpTaskScoreFactor;
  RandomDNA bpDNASpec;
  int32_t bpPopulationSize;  // what the selection parameters produce; nothing reads it
  SelectionSpec bpSelectionSpec;
  CrossoverSpec bpCrossoverSpec;
  MutationSpec bpMutationSpec;
  DatabaseSpec bpDBSpec;
};

// ---- Derived accessors.
const GenomeSpec& bpGenomeSpec(const BitPatternProblem& p);
MajorityCode bpRedundancySpec(const BitPatternProblem& p);
GeneSpec bpGeneSpec(const BitPatternProblem& p);
// 2k + 1: the genome bits that store one data bit.
int32_t bpExpansionFactor(const BitPatternProblem& p);
// The mutation block size, also the crossover granularity.
int32_t bpBlockSize(const BitPatternProblem& p);

// ---- Pattern utilities.

// "1" per true, "0" per false, in order.
std::string boolsTo01s(const std::vector<bool>& bits);
// For k = 0 .. n-1: whether k occurs among the indices (n <= 0: empty).
std::vector<bool> patternIxsToBools(int32_t n, const std::vector<int32_t>& indices);
std::string patternIxsTo01s(int32_t n, const std::vector<int32_t>& indices);
// Every subset of {0, ..., n} as a task, 2^(n+1) of them: read as the number
// whose bit i is set when i is in the task they ascend from 0, and each lists
// its elements in descending order. n < 0 gives one empty task. Fails for n
// so large that the list could not be held (n > 29).
std::vector<Task> allInputPatterns(int32_t n);
// v = f(a, b), computed once; v when v >= threshold, else zero.
template <class N, class F, class A, class B>
N partialThreshold(N threshold, F&& f, const A& a, const B& b) {
  N v = f(a, b);
  return v >= threshold ? v : N{};
}

// ---- Running and tracing.

// The template with every cell replaced by one shared frozen machine built
// from the genome's genes. A genome that is no whole number of genes fails
// with the bit reader's read-past-the-end error.
FrozenColony genomeColony(const BitPatternProblem& p, const GeneralBitString& genome);

// The pattern of every task element, in task order.
PatternList taskPatterns(const BitPatternProblem& p, const Task& task);

// cRunOnInputsUntil with the problem's stop symbol and step limit.
ColonyRunUntil runGenomeOn(const BitPatternProblem& p, const GeneralBitString& genome, const Task& task);
// cTraceOnInputsUntil likewise; the result is passed on unchanged.
TraceResult traceGenomeOn(const BitPatternProblem& p, const GeneralBitString& genome, const Task& task);

// A traced run summarised: the last snapshot's output symbols, the stop
// step, and for every synapse (in synapse order) its target pattern with one
// flag per snapshot telling whether that pattern was among the targets of the
// synapses active in the snapshot's input cell.
struct OnePatternResult {
  OutputList outputs;
  std::optional<int32_t> stopStep;
  std::vector<std::pair<int32_t, std::vector<bool>>> synapseActivity;

  friend bool operator==(const OnePatternResult&, const OnePatternResult&) = default;
};
OnePatternResult runOnePattern(const BitPatternProblem& p, const GeneralBitString& genome, const Task& task);

// ---- Rating.

// The positions k = 0 .. n at which k is in both lists or in neither
// (n < 0: 0). Elements outside 0 .. n and repeats do not count.
int32_t countCorrectCopiedBits(int32_t n, const std::vector<int32_t>& xs, const std::vector<int32_t>& ys);

// One run of the colony on the task: factor * maxSteps * score, plus
// maxSteps - max(k, minSteps) when the stop symbol came after step k.
int32_t rateColonyOn(const BitPatternProblem& p, const FrozenColony& colony, const Task& task);
// The sum over all tasks (0, and no run, without tasks).
int32_t rateColony(const BitPatternProblem& p, const FrozenColony& colony);
// rateColony of the genome colony, built once for all tasks.
int32_t rateGenome(const BitPatternProblem& p, const GeneralBitString& genome);
// 2^L * (L * factor * maxSteps + maxSteps - minSteps), L the number of output
// elements: every task scored fully and stopped by minSteps.
int32_t bpMaximumRating(const BitPatternProblem& p);

}  // namespace kestrova
