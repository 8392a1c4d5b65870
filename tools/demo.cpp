// Demonstration of the library: builds a small Copy21W population in
// "demo-population" (in the working directory) from a fixed seed, or
// continues the one already there, and prints its summary;
// `tools/explore demo-population` then opens it in the explorer. Its
// refusals name the builder beside it (BuilderCommand.h); a limit on the size
// of files fails the write that meets it, as in the builder.
#include <csignal>
#include <cstdio>
#include <exception>

#include "evolution/BuilderCommand.h"
#include "evolution/PopulationBuilder.h"

int main() {
  std::signal(SIGXFSZ, SIG_IGN);
  kestrova::BuildOptions options;
  options.builderCommand = kestrova::builderCommandBeside("build-population");
  options.directory = "demo-population";
  options.problemName = "Copy21W";
  options.generations = 5;
  options.seed = 1;
  options.progress = [](const kestrova::GenerationReport& r) {
    std::printf("time %d: %d living, best rating %d\n", r.timeStep, r.living, r.bestRating);
    std::fflush(stdout);
  };
  try {
    const kestrova::GenerationReport last = kestrova::buildPopulation(options);
    std::printf("demo-population: problem Copy21W, time %d, %d living, best rating %d of 80320\n", last.timeStep,
                last.living, last.bestRating);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "demo: %s\n", e.what());
    return 1;
  }
}
