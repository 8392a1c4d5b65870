/*
 * Builds whole problem records in layers: nullProblem and copyProblem settle the tasks, elements,
 * score width and, for the former, the selection block, and standardProblem adds the values common
 * to both. The population size is derived from the selection rather than passed in, so the two
 * cannot disagree. The only state kept between calls is the colony template.
 */
#include "evolution/ProblemDefinitions.h"

#include <tuple>
#include <utility>

namespace kestrova {

const TemplateColony& standardColonyTemplate() {
  // Built on the first call and shared by later ones; the language guards that first
  // initialisation against concurrent callers.
  static const TemplateColony colony = [] {
    const ChannelList synapses{Channel{3, 10, 4, 0, 1}};
    const ChannelList emitters{Channel{0, 10, -1, 0, 1}, Channel{12, 10, 0, 0, 1}, Channel{13, 10, 1, 0, 1}};
    // Vertex 2 has no entry in the successor map.
    AnnotatedGraph<EmptyCell> members({{1, EmptyCell{}}, {2, EmptyCell{}}}, AdjacencyMap{{1, {2}}});
    return TemplateColony(1, 2, 1, 2, 1, synapses, emitters, std::move(members));
  }();
  return colony;
}

int32_t standardElementToPattern(int32_t element) {
  // Added as unsigned so that an element near the top of the range wraps instead of overflowing a
  // signed integer.
  return static_cast<int32_t>(static_cast<uint32_t>(element) + 8u);
}

RandomDNA standardDNASpec() { return RandomDNA{32, GenomeSpec{MajorityCode{1}, GeneSpec{4, 6}}}; }

MutationSpec standardMutationSpec() { return MutationSpec{66, 0.005, 0.001, 0.001}; }

BitPatternProblem standardProblem(const std::string& directory, std::vector<Task> tasks,
                                  std::vector<int32_t> inputElements, std::vector<int32_t> outputElements,
                                  int32_t scoreWidth, std::vector<SelectFromBlock> blocks,
                                  CrossoverSpec crossover) {
  SelectionSpec selection{std::move(blocks), 200};
  // Has to come before `selection` is moved into the record, which would strip its blocks and
  // leave a total of just the 200 kept.
  const int32_t populationSize = resultingPopulationSize(selection);
  return BitPatternProblem{
      standardColonyTemplate(),
      std::move(tasks),
      std::move(inputElements),
      std::move(outputElements),
      standardElementToPattern,
      20,
      100,
      -1,
      [scoreWidth](const Task& task, const OutputList& outputs) {
        return countCorrectCopiedBits(scoreWidth, task, outputs);
      },
      100,
      standardDNASpec(),
      populationSize,
      std::move(selection),
      crossover,
      standardMutationSpec(),
      mkStdDBSpec(directory),
  };
}

BitPatternProblem nullProblem(const std::string& directory, CrossoverSpec crossover) {
  // The breeding limit of 500 equals the resulting population, 200 kept + 300 offspring, so it
  // cuts nobody from a ranking of that size.
  return standardProblem(directory, {}, {}, {}, -1, {SelectFromBlock{500, 300}}, crossover);
}

BitPatternProblem copyProblem(const std::string& directory, std::vector<SelectFromBlock> blocks,
                              CrossoverSpec crossover) {
  return standardProblem(directory, allInputPatterns(1), {0, 1}, {0, 1}, 1, std::move(blocks), crossover);
}

}  // namespace kestrova
