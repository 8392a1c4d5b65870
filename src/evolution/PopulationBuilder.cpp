#include "evolution/PopulationBuilder.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include "agent/RandomPopulation.h"
#include "database/BirthDeath.h"
#include "database/DBSteps.h"
#include "database/PopulationCacheIO.h"
#include "database/PopulationIndexes.h"
#include "database/PopulationQueries.h"
#include "database/PopulationUnit.h"
#include "evolution/BitPatternProblemInventory.h"
#include "evolution/Evolution.h"
#include "support/Error.h"

namespace kestrova {

namespace {

GenerationReport report(PopulationCache& cache) {
  return GenerationReport{cache.cachedCurrentTime, static_cast<int32_t>(readLivingAgents(cache).size()),
                          cache.bestRating};
}

void hatchFounders(const BitPatternProblem& problem, int32_t founders, PopulationCache& cache) {
  const std::vector<GeneralBitString> genomes = withCurrentRandomSeed(
      [&](Generator& gen) { return pullSampleList<GeneralBitString>(gen, founders, problem.bpDNASpec); }, cache);
  PopulationBirthDeathDelta delta;
  for (const GeneralBitString& genome : genomes) {
    DeferredRating rating([&problem, genome] { return rateGenome(problem, genome); });
    delta.newEggsRatings.emplace_back(Egg{Ancestry::Poof(), {}, genome}, std::move(rating));
  }
  applyBirthDeathDelta(delta, cache);
  nextTime(cache);
}

}  // namespace

std::string repairCommand(const std::string& directory, const std::string& problemName) {
  return "build-population " + directory + " " + problemName + " --generations 0";
}

GenerationReport buildPopulation(const BuildOptions& options) {
  const auto problem = findProblem(options.problemName, options.directory);
  if (!problem) failWith("Unknown problem: " + options.problemName);
  if (options.generations < 0) failWith("the generation count is negative");
  if (options.founders && *options.founders < 0) failWith("the founder count is negative");

  std::filesystem::create_directories(options.directory);
  const std::string namePath = problemNamePath(options.directory);
  const bool named = std::filesystem::exists(namePath);
  if (named) {
    const std::string stored = readProblemName(options.directory);
    if (stored != options.problemName) {
      failWith(options.directory + ": already holds a population of problem " + stored);
    }
  }

  const OpeningMode opening{PopulationAccess::Write, options.acceptLostLog,
                            repairCommand(options.directory, options.problemName)};
  return withPopDBCache(problem->bpDBSpec, [&](PopulationCache& cache) {
    // Written once the opening has gone ahead: a refused opening writes
    // nothing.
    if (!named) {
      std::ofstream out(namePath);
      out << options.problemName << '\n';
      out.close();
      if (!out) failWith(namePath + ": cannot write the file");
    }
    if (cache.cachedCurrentIdentifier == 0 && readLivingAgents(cache).empty()) {
      // Founding is one unit of work: killed before its commit, the
      // population is found empty again and founded afresh.
      withUnit(cache, [&](PopulationCache& unit) {
        if (options.seed) {
          // The seed RNGSEED would give, stored for the current time step in
          // place of the one settled at opening.
          unit.cachedRandomSeed = seedFromRngSeed(std::to_string(*options.seed));
          dbPutTxn(unit.cachedCurrentTime, unit.cachedRandomSeed, dbHandle(&PopulationDatabase::randomSeedDB, unit),
                   unit.txn);
        }
        hatchFounders(*problem, options.founders.value_or(problem->bpPopulationSize), unit);
      });
      if (options.progress) options.progress(report(cache));
    }
    for (int32_t g = 0; g < options.generations; ++g) {
      bpNextGeneration(*problem, cache);
      if (options.progress) options.progress(report(cache));
    }
    return report(cache);
  }, opening);
}

}  // namespace kestrova
