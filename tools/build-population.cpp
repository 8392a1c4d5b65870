// Builds (or continues) a stored population:
//   build-population DIR PROBLEM --generations G [--founders N] [--seed S] [--accept-lost-log]
// A new population gets N founders (the problem's population size by
// default) drawn from seed S (else RNGSEED, else /dev/urandom); then G
// generations run, one progress line each. With --accept-lost-log, log files
// that are missing or damaged are set aside and the database files taken as
// they are, instead of refused (after a clean close nothing is lost). An
// unknown problem name ends the program with status 1000 before anything is
// touched.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "evolution/BitPatternProblemInventory.h"
#include "evolution/PopulationBuilder.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: build-population DIR PROBLEM --generations G [--founders N] [--seed S] [--accept-lost-log]\n");
  return 1;
}

std::optional<int32_t> parseInt(std::string_view s) {
  int32_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  kestrova::BuildOptions options;
  options.directory = argv[1];
  options.problemName = argv[2];
  bool haveGenerations = false;
  for (int i = 3; i < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--accept-lost-log") {
      options.acceptLostLog = true;
      --i;
      continue;
    }
    if (i + 1 >= argc) return usage();
    const std::optional<int32_t> value = parseInt(argv[i + 1]);
    if (!value) return usage();
    if (flag == "--generations") {
      options.generations = *value;
      haveGenerations = true;
    } else if (flag == "--founders") {
      options.founders = *value;
    } else if (flag == "--seed") {
      options.seed = *value;
    } else {
      return usage();
    }
  }
  if (!haveGenerations) return usage();

  // Here, at the top level and before anything is opened: an unknown name
  // ends the program with status 1000.
  kestrova::checkProblemName(options.problemName);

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
