// The NullNC problem: no tasks, no crossover.
#include "evolution/ProblemDefinitions.h"

namespace kestrova {

BitPatternProblem mkNullNCProblem(const std::string& directory) {
  return nullProblem(directory, CrossoverSpec::NoCrossover);
}

}  // namespace kestrova
