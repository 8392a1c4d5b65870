// The Copy21WLN problem: Copy21W's blocks with length-neutral crossover.
#include "evolution/ProblemDefinitions.h"

namespace kestrova {

BitPatternProblem mkCopy21WLNProblem(const std::string& directory) {
  return copyProblem(directory, {SelectFromBlock{100, 200}, SelectFromBlock{500, 100}},
                     CrossoverSpec::SinglePointLengthNeutral);
}

}  // namespace kestrova
