// The Copy21WVW problem: all 300 offspring bred from the whole population
// (the best 500).
#include "evolution/ProblemDefinitions.h"

namespace kestrova {

BitPatternProblem mkCopy21WVWProblem(const std::string& directory) {
  return copyProblem(directory, {SelectFromBlock{500, 300}}, CrossoverSpec::SinglePointKeepTail);
}

}  // namespace kestrova
