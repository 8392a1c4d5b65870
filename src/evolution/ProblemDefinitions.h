#pragma once
// The nine named problems, each built by one function of the population
// directory, and the values they share.
//
// Three Null problems (no tasks: every genome rates 0, so evolution runs on
// mutation and crossover alone) differ only in their crossover kind. Six
// Copy problems ask the colony to copy a two-bit input to its outputs and to
// stop early; they differ in their selection blocks and crossover kind. All
// values are constants; the directory enters only `bpDBSpec`, and nothing is
// opened, read or checked when a problem is built.
//
// Each mk function lives in a translation unit of its own (NullProblem.cpp,
// ...). Everything here is pure and safe from any thread.

#include <string>
#include <vector>

#include "evolution/BitPatternProblem.h"

namespace kestrova {

BitPatternProblem mkNullProblem(const std::string& directory);
BitPatternProblem mkNullNCProblem(const std::string& directory);
BitPatternProblem mkNullLNProblem(const std::string& directory);
BitPatternProblem mkCopy21WVWProblem(const std::string& directory);
BitPatternProblem mkCopy21WProblem(const std::string& directory);
BitPatternProblem mkCopy21WSProblem(const std::string& directory);
BitPatternProblem mkCopy21WVSProblem(const std::string& directory);
BitPatternProblem mkCopy21WLNProblem(const std::string& directory);
BitPatternProblem mkCopy21WNCProblem(const std::string& directory);

// The colony template of all nine problems: input cell 1 sends along the one
// edge 1 -> 2 to output cell 2; one synapse (3, 10, 4, 0, 1); emitters
// (0, 10, -1, 0, 1), (12, 10, 0, 0, 1), (13, 10, 1, 0, 1) in this order; role
// patterns 1 (input), 2 (output), 1 (internal).
const TemplateColony& standardColonyTemplate();

// Element e is fed on pattern 8 + e.
int32_t standardElementToPattern(int32_t element);

// 32 random genes; majority code k = 1; genes of 4 threshold and 6 pattern bits
// (66 genome bits per gene).
RandomDNA standardDNASpec();

// Block size 66 (one gene), pToggle 0.005, pDuplicate 0.001, pDelete 0.001.
MutationSpec standardMutationSpec();

// A problem with the shared values and the given differing ones: the tasks
// and elements (with `bpScore` = countCorrectCopiedBits scoreWidth), the
// selection blocks (with numToKeep 200) and the crossover kind.
BitPatternProblem standardProblem(const std::string& directory, std::vector<Task> tasks,
                                  std::vector<int32_t> inputElements, std::vector<int32_t> outputElements,
                                  int32_t scoreWidth, std::vector<SelectFromBlock> blocks,
                                  CrossoverSpec crossover);

// The shared values of the Null problems (no tasks, score width -1, one block
// (500, 300)) and of the Copy problems (allInputPatterns 1, elements 0 and 1,
// score width 1), with the differing blocks and crossover.
BitPatternProblem nullProblem(const std::string& directory, CrossoverSpec crossover);
BitPatternProblem copyProblem(const std::string& directory, std::vector<SelectFromBlock> blocks,
                              CrossoverSpec crossover);

}  // namespace kestrova
