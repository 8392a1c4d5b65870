#pragma once
// Building a stored population from nothing: the founders, then generations.
//
// Nothing else in the system founds a population, yet every consumer of
// stored populations (the explorer, the analyses, their tests, the demo)
// needs one. `buildPopulation`, for a directory and a problem name:
//   1. refuses a directory whose "problemName.txt" names another problem;
//   2. opens the population with its cache (creating the directory and its
//      six database files when missing, also those no agent is written
//      into: every population it writes opens in the explorer), and then
//      writes "problemName.txt" when it is missing (an opening refused
//      writes nothing);
//   3. for a population that has never hatched an agent: when a seed is
//      given, makes it the stored seed of the current time step (the same
//      words the environment variable RNGSEED would give); draws the founder
//      genomes from the problem's `bpDNASpec` on the stored seed, hatches
//      them as eggs without parents, with their ratings, and closes the time
//      step; a founding that runs long says how far it got on standard
//      error ("Founding: 250,000 of 999,999 agents rated and stored",
//      ProgressReport.h);
//   4. runs the requested number of generations (`bpNextGeneration`),
//      reporting each (time step, living count, best rating) to `progress`;
//   5. writes the cache back and closes the population.
// The founding and every generation are units of work, each committed before
// it is reported. A population that already has agents is continued: no
// founders, and its stored seed is used (a given seed is ignored). A run that
// was killed, or failed, is continued from its last committed generation.
//
// The same options on a fresh directory give the same database contents,
// record for record. Safe to run for different directories from different
// threads; one directory must not be built from two places at once.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "evolution/BuilderCommand.h"

namespace kestrova {

struct GenerationReport {
  int32_t timeStep = 0;   // the time step now current
  int32_t living = 0;     // agents alive after the generation
  int32_t bestRating = 0; // best rating ever reached in the population
};

struct BuildOptions {
  std::string directory;
  std::string problemName;
  int32_t generations = 0;
  // Founders of a new population; nothing means the problem's population size.
  std::optional<int32_t> founders;
  // Seed of a new population; nothing means the stored or usual seed
  // (RNGSEED, else /dev/urandom).
  std::optional<int32_t> seed;
  // Called after the founders (time step 1) and after every generation.
  std::function<void(const GenerationReport&)> progress;
  // After an unclean close whose log files are missing or damaged: set them
  // aside and take the database files as they are, instead of refusing
  // (OpeningMode::acceptLostLog).
  bool acceptLostLog = false;
  // The command that runs the builder, as refusals name it (BuilderCommand.h):
  // "build/tools/build-population".
  std::string builderCommand = kBuilderName;
};

// "build-population DIR PROBLEM --generations 0": the run that opens a
// population for writing (recovering it, rebuilding missing indexes,
// decompressing ".bz2" copies) and runs no generation; refusals name it.
// `builder` is the command that runs the builder (BuilderCommand.h); the
// directory is quoted for a shell where it needs it ("'my pop'").
std::string repairCommand(const std::string& directory, const std::string& problemName,
                          const std::string& builder = kBuilderName);

// Fails with an Error for an unknown problem name (before touching anything),
// for a directory that holds another problem, for a negative count, for a
// founder count that leaves nothing to breed from (0, for a problem whose
// generations breed offspring: "the founder count 0 leaves no agent to breed
// from: each generation of problem Null breeds 300 offspring from its best
// 500 agents; found the population with 1 or more", before anything is
// written, also for a population that is continued), for a founder count
// that cannot be founded on this machine (FounderLimit.h: "the founder count
// 999999999 cannot be founded here: founding holds every founder in memory
// at once, some 1,264 bytes each, in at most half of this machine's 23.5 GB
// of memory; found the population with at most 9,997,802"; only where a
// population is founded: one that has agents goes on whatever the count),
// and with the population's own errors. Where the directory holds none of
// the population's database files (as itself or ".bz2") the opening founds
// one, and the founder limit is checked before anything is written, the
// directory included; where it holds some, only the opening tells whether
// they hold agents (a founding killed before its commit leaves files that
// hold none), and the limit is checked once it has opened them, before the
// founding (or "problemName.txt", or a missing database file) is written.
GenerationReport buildPopulation(const BuildOptions& options);

}  // namespace kestrova
