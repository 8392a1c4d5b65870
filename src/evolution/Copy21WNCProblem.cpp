// The Copy21WNC problem: Copy21W's blocks without crossover.
#include "evolution/ProblemDefinitions.h"

namespace kestrova {

BitPatternProblem mkCopy21WNCProblem(const std::string& directory) {
  return copyProblem(directory, {SelectFromBlock{100, 200}, SelectFromBlock{500, 100}},
                     CrossoverSpec::NoCrossover);
}

}  // namespace kestrova
