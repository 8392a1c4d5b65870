// Rating runs each task on a lean path (no per-step record, one reused
// output buffer, cells looked up once); here it is held to the plain
// definition on random genomes: the genome's machine in every template
// cell, each task run by repeated single colony steps from a fresh copy,
// scored and summed.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "agent/RandomPopulation.h"
#include "evolution/BitPatternProblem.h"
#include "evolution/GenomeBuilder.h"
#include "evolution/ProblemDefinitions.h"
#include "support/RandomST.h"

namespace kestrova {
namespace {

int32_t referenceRating(const BitPatternProblem& p, const GeneralBitString& genome, int& stops) {
  if (p.bpAllTasks.empty()) return 0;
  const VirtualMachine machine = vmConstruct(interpretGenome(bpGenomeSpec(p), genome));
  const FrozenColony colony = replaceCells(machine, p.bpColonyTemplate);
  uint32_t total = 0;
  for (const Task& task : p.bpAllTasks) {
    WorkingColony work = thawCopy(colony);
    PatternList inputs;
    for (int32_t e : task) inputs.push_back(p.bpTaskElementToPattern(e));
    OutputList last = ucReadEmitters(work);
    std::optional<int32_t> stopStep;
    auto stopped = [&] { return std::find(last.begin(), last.end(), p.bpStopIndex) != last.end(); };
    if (stopped()) stopStep = 0;
    for (int32_t k = 1; !stopStep && k <= p.bpMaxVMSteps; ++k) {
      last = ucStep(inputs, work);
      if (stopped()) stopStep = k;
    }
    const uint32_t score = static_cast<uint32_t>(p.bpScore(task, last));
    const uint32_t maxSteps = static_cast<uint32_t>(p.bpMaxVMSteps);
    total += static_cast<uint32_t>(p.bpTaskScoreFactor) * maxSteps * score;
    if (stopStep) {
      ++stops;
      total += maxSteps - static_cast<uint32_t>(std::max(*stopStep, p.bpMinVMSteps));
    }
  }
  return static_cast<int32_t>(total);
}

// Genes over the patterns the standard colony reads and writes (roles 1, 2,
// inputs 8, 9, synapse 3 -> 4, emitters 0, 12, 13) and a few others, with low
// thresholds, so that runs stop at many different steps and score variously.
std::vector<GeneralBitString> busyGenomes(uint32_t seed, int n) {
  std::mt19937 gen(seed);
  const int32_t patterns[] = {0, 1, 2, 3, 4, 8, 9, 12, 13, 20, 21, 63};
  auto pattern = [&] { return patterns[std::uniform_int_distribution<int>(0, 11)(gen)]; };
  std::vector<GeneralBitString> out;
  for (int k = 0; k < n; ++k) {
    std::vector<testing_support::G> genes;
    const int count = std::uniform_int_distribution<int>(1, 24)(gen);
    for (int g = 0; g < count; ++g) {
      const int32_t s = pattern(), a = pattern(), i = pattern();
      const int32_t t = std::uniform_int_distribution<int32_t>(0, 15)(gen);
      genes.push_back({s, t, a, i});
    }
    out.push_back(testing_support::buildGenome(genes));
  }
  return out;
}

TEST(RatingEquivalence, RateGenomeEqualsStepByStepDefinition) {
  const BitPatternProblem problems[] = {mkCopy21WProblem("/tmp/unused"), mkCopy21WLNProblem("/tmp/unused"),
                                        mkNullProblem("/tmp/unused")};
  Generator gen = newGeneratorFromInt(777);
  for (const BitPatternProblem& p : problems) {
    int stops = 0;
    std::set<int32_t> ratings;
    for (const GeneralBitString& g : busyGenomes(31, 300)) {
      const int32_t want = referenceRating(p, g, stops);
      EXPECT_EQ(rateGenome(p, g), want);
      ratings.insert(want);
    }
    for (int32_t genes : {0, 1, 3, 8, 32, 40}) {
      RandomDNA dna = p.bpDNASpec;
      dna.nGenes = genes;
      for (const GeneralBitString& g : pullSampleList<GeneralBitString>(gen, 12, dna)) {
        const int32_t want = referenceRating(p, g, stops);
        EXPECT_EQ(rateGenome(p, g), want);
        EXPECT_EQ(rateColony(p, genomeColony(p, g)), want);
        ratings.insert(want);
      }
    }
    if (!p.bpAllTasks.empty()) {
      EXPECT_GT(ratings.size(), 10u);
      EXPECT_GT(stops, 100);
    }
  }
}

}  // namespace
}  // namespace kestrova
