#include "evolution/PopulationBuilder.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include "agent/RandomPopulation.h"
#include "database/BirthDeath.h"
#include "database/DBSteps.h"
#include "database/DatabaseSpec.h"
#include "database/DirectoryEntries.h"
#include "database/PopulationCacheIO.h"
#include "database/PopulationIndexes.h"
#include "database/PopulationQueries.h"
#include "database/PopulationUnit.h"
#include "evolution/BitPatternProblemInventory.h"
#include "evolution/BuilderCommand.h"
#include "evolution/Evolution.h"
#include "evolution/FounderLimit.h"
#include "support/Error.h"
#include "support/ProgressReport.h"

namespace kestrova {

namespace {

GenerationReport report(PopulationCache& cache) {
  return GenerationReport{cache.cachedCurrentTime, static_cast<int32_t>(readLivingAgents(cache).size()),
                          cache.bestRating};
}

// A large founding runs for minutes: it says now and then how far it got
// (ProgressReport.h), drawing the genomes, laying the eggs (each with its
// rating to compute), rating and storing the agents, then storing the list
// of the living.
void hatchFounders(const BitPatternProblem& problem, int32_t founders, PopulationCache& cache) {
  ProgressReport progress;
  const std::string ofAll = " of " + groupedDigits(founders);
  // The draws of pullSampleList, one genome after the other.
  const std::vector<GeneralBitString> genomes = withCurrentRandomSeed(
      [&](Generator& gen) {
        std::vector<GeneralBitString> drawn;
        drawn.reserve(static_cast<std::size_t>(founders));
        for (int32_t i = 0; i < founders; ++i) {
          drawn.push_back(pullSample<GeneralBitString>(gen, problem.bpDNASpec));
          progress.advance([&] { return "Founding: " + groupedDigits(i + 1) + ofAll + " genomes drawn"; });
        }
        return drawn;
      },
      cache);
  PopulationBirthDeathDelta delta;
  delta.newEggsRatings.reserve(genomes.size());
  for (const GeneralBitString& genome : genomes) {
    DeferredRating rating([&problem, genome] { return rateGenome(problem, genome); });
    delta.newEggsRatings.emplace_back(Egg{Ancestry::Poof(), {}, genome}, std::move(rating));
    progress.advance([&] {
      return "Founding: " + groupedDigits(static_cast<std::int64_t>(delta.newEggsRatings.size())) + ofAll +
             " eggs laid";
    });
  }
  applyBirthDeathDelta(delta, cache, [&](std::size_t hatched) {
    progress.advance([&] {
      return "Founding: " + groupedDigits(static_cast<std::int64_t>(hatched)) + ofAll + " agents rated and stored";
    });
  });
  progress.note("Founding: storing the list of the " + groupedDigits(founders) + " living agents");
  nextTime(cache);
}

// A problem whose generations breed offspring needs a founder to breed the
// first ones from: its first generation would fail with nothing to breed
// from, after the founding was stored.
void refuseFoundersThatCannotBreed(const BitPatternProblem& problem, const std::string& name, int32_t founders) {
  if (founders > 0) return;
  for (const SelectFromBlock& block : problem.bpSelectionSpec.selectFromBlocks)
    if (block.numOffspring > 0)
      failWith("the founder count " + std::to_string(founders) +
               " leaves no agent to breed from: each generation of problem " + name + " breeds " +
               std::to_string(block.numOffspring) + " offspring from its best " + std::to_string(block.numToBreed) +
               " agents; found the population with 1 or more");
}

// Whether the directory holds any of the population's database files, as
// itself or as a ".bz2" copy: where none is, the opening founds a population.
bool holdsDatabaseFiles(const DatabaseSpec& spec) {
  for (const std::string& file : databaseFileNames(spec)) {
    const std::string path = joinPath(spec.environmentDirectory, file);
    if (isNonDirectoryEntry(path) || isNonDirectoryEntry(path + ".bz2")) return true;
  }
  return false;
}

}  // namespace

std::string repairCommand(const std::string& directory, const std::string& problemName, const std::string& builder) {
  return builder + " " + shellWord(directory) + " " + shellWord(problemName) + " --generations 0";
}

GenerationReport buildPopulation(const BuildOptions& options) {
  const auto problem = findProblem(options.problemName, options.directory);
  if (!problem) failWith("Unknown problem: " + options.problemName);
  if (options.generations < 0) failWith("the generation count is negative");
  if (options.founders && *options.founders < 0) failWith("the founder count is negative");
  if (options.founders) refuseFoundersThatCannotBreed(*problem, options.problemName, *options.founders);
  // The machine's limit binds a founding alone (PopulationBuilder.h): checked
  // now where the opening will found, else once it has told.
  auto refuseBeyondLimit = [&] {
    if (options.founders)
      refuseFoundersBeyondLimit(*options.founders, problem->bpDNASpec, foundingResources(options.directory));
  };
  const bool mayExist = holdsDatabaseFiles(problem->bpDBSpec);
  if (!mayExist) refuseBeyondLimit();

  // The directory (with the folders it lies in) is created by the opening,
  // once its look lets it write.
  const std::string namePath = problemNamePath(options.directory);
  const bool named = std::filesystem::exists(namePath);
  if (named) {
    const std::string stored = readProblemName(options.directory);
    if (stored != options.problemName) {
      failWith(options.directory + ": already holds a population of problem " + stored);
    }
  }

  const OpeningMode opening{PopulationAccess::Write, options.acceptLostLog,
                            repairCommand(options.directory, options.problemName, options.builderCommand)};
  return withPopDBCache(problem->bpDBSpec, [&](PopulationCache& cache) {
    const bool founding = cache.cachedCurrentIdentifier == 0 && readLivingAgents(cache).empty();
    if (founding && mayExist) refuseBeyondLimit();
    // Written once the opening has gone ahead: a refused opening writes
    // nothing.
    if (!named) {
      std::ofstream out(namePath);
      out << options.problemName << '\n';
      out.close();
      if (!out) failWith(namePath + ": cannot write the file");
    }
    // Every file, also one no agent has been written into yet: the explorer
    // opens only a population whose files are all there.
    openEveryDatabase(*cache.popDB);
    if (founding) {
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
