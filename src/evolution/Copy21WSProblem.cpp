// The Copy21WS problem: all 300 offspring from the best 100.
#include "evolution/ProblemDefinitions.h"

namespace kestrova {

BitPatternProblem mkCopy21WSProblem(const std::string& directory) {
  return copyProblem(directory, {SelectFromBlock{100, 300}}, CrossoverSpec::SinglePointKeepTail);
}

}  // namespace kestrova
