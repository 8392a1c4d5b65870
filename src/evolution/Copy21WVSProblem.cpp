// The Copy21WVS problem: all 300 offspring from the best 10 only.
#include "evolution/ProblemDefinitions.h"

namespace kestrova {

BitPatternProblem mkCopy21WVSProblem(const std::string& directory) {
  return copyProblem(directory, {SelectFromBlock{10, 300}}, CrossoverSpec::SinglePointKeepTail);
}

}  // namespace kestrova
