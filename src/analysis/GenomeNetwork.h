#pragma once
// The gene network of a genome on a problem: the genes that matter for what
// its colony passes on (`interestingGenes`) and that network drawn for yEd
// (`fullYEDGraph`).
//
// Both look at the colony's two channel-bearing cells: the input cell with
// the synapses and the output cell with the emitters. A gene counts for a
// cell only when it could switch there during the problem's tasks: its
// switch threshold lies within the activation range (both bounds inclusive)
// that its switch pattern went through in that cell, merged over the traced
// runs of all tasks. Every range includes 0, so a threshold of 0 always
// passes. These are the cell's candidate genes.
//
// The genome is decoded once; every task is traced at most once, the traces
// shared by both cells; no trace runs when the genome has no genes or the
// problem no tasks. A trace is `traceGenomeOn`'s (the problem's stop symbol
// and step limit on the task's patterns) run on one colony built from the
// decoded genes.
//
// Pure: any thread may call them. A genome that does not decode fails as the
// decoding does; a look-up outside a range array (a broken invariant) fails
// naming IndexedArray.

#include <utility>
#include <vector>

#include "analysis/XmlTree.h"
#include "bits/BitString.h"
#include "evolution/BitPatternProblem.h"
#include "genetics/Gene.h"

namespace kestrova {

// (input cell, output cell): the network closure of each cell's candidate
// genes from the source patterns of its channels (synapses for the input
// cell, emitters for the output cell), in channel order. A problem without
// tasks gives two empty sequences without decoding the genome.
std::pair<std::vector<Gene>, std::vector<Gene>> interestingGenes(const BitPatternProblem& problem,
                                                                 const GeneralBitString& genome);

// Two complete GraphML documents (yedScaffold around yedPrettyGraph), first
// the input cell's, then the output cell's. Each draws the essential
// connections of the cell's candidate genes into the source patterns of its
// channels, with
//   input cell:  channels the synapses; input patterns the input role
//                pattern, then the pattern of every task input element;
//   output cell: channels the emitters; input patterns the output role
//                pattern, then the target pattern of every synapse.
std::pair<XmlElement, XmlElement> fullYEDGraph(const BitPatternProblem& problem, const GeneralBitString& genome);

}  // namespace kestrova
