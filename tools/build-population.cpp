// Builds (or continues) a stored population:
//   build-population DIR PROBLEM --generations G [--founders N] [--seed S] [--accept-lost-log]
// A new population gets N founders (the problem's population size by
// default) drawn from seed S (else RNGSEED, else /dev/urandom); then G
// generations run, one progress line each. With --accept-lost-log, log files
// that are missing or damaged are set aside and the database files taken as
// they are, instead of refused (after a clean close nothing is lost). A
// command line it cannot read (BuilderArguments.h) ends it with status 1,
// saying why; an unknown problem name with status 1000, before anything is
// touched. A limit on the size of files (ulimit -f) fails the write that
// meets it, as a full disk does (status 1, naming the call and the file).
// Refusals name the builder as it was started (BuilderCommand.h), so that
// the command they give runs as shown.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "evolution/BitPatternProblemInventory.h"
#include "evolution/BuilderArguments.h"
#include "evolution/BuilderCommand.h"
#include "evolution/PopulationBuilder.h"

int main(int argc, char** argv) {
  // Without this a write past the limit ends the process (SIGXFSZ) in the
  // middle of its work; ignored, the write fails with EFBIG and the
  // population stays at its last commit.
  std::signal(SIGXFSZ, SIG_IGN);
  kestrova::BuildOptions options;
  try {
    options = kestrova::parseBuildArguments(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "build-population: %s\n%s\n", e.what(), kestrova::kBuildUsage);
    return 1;
  }

  // Here, at the top level and before anything is opened: an unknown name
  // ends the program with status 1000.
  kestrova::checkProblemName(options.problemName);
  options.builderCommand = kestrova::builderCommandInvokedAs(argc > 0 ? argv[0] : "");

  options.progress = [](const kestrova::GenerationReport& r) {
    std::printf("time %d: %d living, best rating %d\n", r.timeStep, r.living, r.bestRating);
    std::fflush(stdout);
  };
  try {
    const kestrova::GenerationReport last = kestrova::buildPopulation(options);
    std::printf("%s: problem %s, time %d, %d living, best rating %d\n", options.directory.c_str(),
                options.problemName.c_str(), last.timeStep, last.living, last.bestRating);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "build-population: %s\n", e.what());
    return 1;
  }
}
