#pragma once
// Genes as connections between patterns, and the connections that feed
// given patterns.
//
// While its switch pattern has reached its threshold, a gene activates one
// pattern and inhibits another: it stands for two connections from its
// switch pattern. A `GeneConnection` is one of them without its target,
// (source pattern, threshold, activates); a `ConnectionMap` keys sequences
// of them by target pattern.
//
// `essentialConnections` keeps, for patterns of interest, every connection
// that can influence them directly or through a chain of other patterns: its
// keys are the given patterns that some gene acts on, together with every
// pattern from which one of them can be reached backwards along connections
// (the source of every connection held is itself a key); each key holds its
// full sequence of incoming connections, empty for a reached pattern that no
// gene acts on. The sequence under a target holds one connection per gene
// effect on it, the last gene's first; a gene that activates and inhibits
// one pattern contributes its inhibiting connection before its activating
// one. Neither the order of the patterns nor anything but the order of the
// genes within each sequence affects the result.
//
// Pure functions, safe from any thread; nothing fails.

#include <compare>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "genetics/Gene.h"

namespace kestrova {

struct GeneConnection {
  int32_t sourcePattern = 0;  // the gene's switch pattern
  int32_t threshold = 0;      // its switch threshold
  bool activates = false;     // its effect on patternToActivate (true) or patternToInhibit (false)

  friend bool operator==(const GeneConnection&, const GeneConnection&) = default;
  friend auto operator<=>(const GeneConnection&, const GeneConnection&) = default;
};

// Target pattern -> the connections into it; keys ascend as signed integers.
using ConnectionMap = std::map<int32_t, std::vector<GeneConnection>>;
using SplitEntry = std::pair<int32_t, std::vector<GeneConnection>>;

// (patternToActivate, [(switchPattern, switchThreshold, true)]), then
// (patternToInhibit, [(switchPattern, switchThreshold, false)]); both also
// when the two patterns are equal.
std::vector<SplitEntry> splitGene(const Gene& gene);

// See above. The patterns come first, the genes second.
ConnectionMap essentialConnections(const std::vector<int32_t>& patterns, const std::vector<Gene>& genes);

// "(7,2,False)".
void showsPrec(int d, const GeneConnection& c, std::string& out);

}  // namespace kestrova
