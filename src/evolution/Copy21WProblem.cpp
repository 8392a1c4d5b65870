// The Copy21W problem: 200 offspring from the best 100, then 100 from the
// best 500.
#include "evolution/ProblemDefinitions.h"

namespace kestrova {

BitPatternProblem mkCopy21WProblem(const std::string& directory) {
  return copyProblem(directory, {SelectFromBlock{100, 200}, SelectFromBlock{500, 100}},
                     CrossoverSpec::SinglePointKeepTail);
}

}  // namespace kestrova
