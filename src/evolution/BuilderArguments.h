#pragma once
// The command line of the population builder (tools/build-population):
//
//   build-population DIR PROBLEM --generations G [--founders N] [--seed S] [--accept-lost-log]
//
// DIR and PROBLEM come first, the options after them in any order, each at
// most once; G, N and S are whole numbers of the system's 32 bits
// (-2147483648 to 2147483647; their ranges are checked by buildPopulation).
// `parseBuildArguments` takes the words after the program's name and yields
// the options, or fails with an Error saying what is wrong with them:
//   "DIR and PROBLEM come first: \"--seed\" is an option",
//   "--generations G is missing",
//   "unknown option \"--fonders\"",
//   "--founders is given twice",
//   "--seed needs a value",
//   "--generations: \"ten\" is not a whole number from -2147483648 to 2147483647".
// The problem name is not looked up here (checkProblemName does that).
//
// A pure function: safe from any thread.

#include <string>
#include <vector>

#include "evolution/PopulationBuilder.h"

namespace kestrova {

inline constexpr const char* kBuildUsage =
    "usage: build-population DIR PROBLEM --generations G [--founders N] [--seed S] [--accept-lost-log]";

BuildOptions parseBuildArguments(const std::vector<std::string>& words);

}  // namespace kestrova
