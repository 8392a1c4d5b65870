/*
 * Names a population's files, words the message fragments that mention them, and turns the whole
 * record into text and back. The fragments quote the names held by the given spec, not the
 * standard ones, so a population with renamed files is described by its own.
 */
#include "database/DatabaseSpec.h"

#include "support/Read.h"
#include "support/Show.h"

namespace kestrova {

DatabaseSpec mkStdDBSpec(std::string directory) {
  // Filled by position: all seven fields are strings, so a swapped pair would still compile and
  // exchange two files' names.
  return DatabaseSpec{std::move(directory), "meta", "agents", "genomes", "randomSeeds", "landmarks",
                      "generations"};
}

std::string indexRemedy(const DatabaseSpec& spec, const std::string& file) {
  // Compares the bare name: "generations.bz2", as an archive is shown, gets no remedy, so callers
  // pass the name itself.
  if (file != spec.generationDBFile) return "";
  return ", or remove it (an index, which the builder rebuilds from the other files)";
}

std::string lostLandmarks(const DatabaseSpec& spec, std::int32_t bestRating, bool missing) {
  return "\"" + spec.landmarkDBFile + (missing ? "\" is missing" : "\" is empty") + ", yet \"" + spec.metaDBFile +
         "\" says the best rating is " +
         std::to_string(bestRating) + ": the landmarks are lost";
}

std::string landmarksRebuiltFromAgents(const DatabaseSpec& spec) {
  return "from \"" + spec.agentDBFile + "\" (the rebuilt landmarks hold no genome, as the records of \"" +
         spec.agentDBFile + "\" hold none)";
}

std::vector<std::string> databaseFileNames(const DatabaseSpec& spec) {
  return {spec.metaDBFile, spec.agentDBFile, spec.genomeDBFile, spec.randomSeedDBFile, spec.landmarkDBFile,
          spec.generationDBFile};
}

void showsPrec(int d, const DatabaseSpec& s, std::string& out) {
  showRecord(d, out, "DatabaseSpec", named("environmentDirectory", s.environmentDirectory),
             named("metaDBFile", s.metaDBFile), named("agentDBFile", s.agentDBFile),
             named("genomeDBFile", s.genomeDBFile), named("randomSeedDBFile", s.randomSeedDBFile),
             named("landmarkDBFile", s.landmarkDBFile), named("generationDBFile", s.generationDBFile));
}

bool readBare(Parser& p, int d, DatabaseSpec& s) {
  // The labels and their order must match those in showsPrec, or text written there no longer
  // reads back.
  return readRecord(p, d, "DatabaseSpec", named("environmentDirectory", s.environmentDirectory),
                    named("metaDBFile", s.metaDBFile), named("agentDBFile", s.agentDBFile),
                    named("genomeDBFile", s.genomeDBFile), named("randomSeedDBFile", s.randomSeedDBFile),
                    named("landmarkDBFile", s.landmarkDBFile),
                    named("generationDBFile", s.generationDBFile));
}

}  // namespace kestrova
