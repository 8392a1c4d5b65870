#pragma once
// The genes of a gene network that can influence given patterns.
//
// A gene influences the pattern it activates and the one it inhibits; it
// fires only while its switch pattern is active, so every gene taken into a
// closure makes its switch pattern a further pattern of interest. The
// closure runs backwards from start patterns to the genes that change them,
// to their switch patterns, and so on until nothing new is found.
//
// Genes are values without identity: equal genes in the input are taken each
// on its own merit, so a result may hold equal genes more than once; every
// input element occurs in it at most once. Only the three pattern fields are
// read.
//
// Pure functions, safe from any thread; nothing fails.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "genetics/Gene.h"

namespace kestrova {

// Pattern -> the genes taken into the closure whose switch pattern it is. A
// start pattern that no taken gene switches on keeps an empty sequence.
using ClosureMap = std::map<int32_t, std::vector<Gene>>;

// Extends the map pass by pass. One pass splits the remaining candidates, in
// order, into those whose patternToActivate or else patternToInhibit is a
// key of the map as it stood at the start of the pass, and the rest; the
// taken genes, each put in front of the sequence under its switch pattern
// (so within a key and a pass in reverse candidate order), go in front of
// what the map held there. The loop ends when a pass takes nothing or leaves
// nothing.
ClosureMap networkClosureLoop(const std::vector<Gene>& candidates, ClosureMap map);

// The loop from the start patterns (each a key with an empty sequence), its
// sequences concatenated in ascending signed key order: grouped by switch
// pattern, within a group later passes first and, within a pass, later
// input genes first.
std::vector<Gene> networkClosure(const std::vector<Gene>& genes, const std::vector<int32_t>& startPatterns);

// The short texts of the map's genes (shortShowGene), keys ascending and each
// sequence in order, joined by ", ".
std::string qshow(const ClosureMap& map);

}  // namespace kestrova
