// The NullLN problem: no tasks, length-neutral single-point crossover.
#include "evolution/ProblemDefinitions.h"

namespace kestrova {

BitPatternProblem mkNullLNProblem(const std::string& directory) {
  return nullProblem(directory, CrossoverSpec::SinglePointLengthNeutral);
}

}  // namespace kestrova
