// The Null problem: no tasks, single-point crossover keeping the tail.
#include "evolution/ProblemDefinitions.h"

namespace kestrova {

BitPatternProblem mkNullProblem(const std::string& directory) {
  return nullProblem(directory, CrossoverSpec::SinglePointKeepTail);
}

}  // namespace kestrova
