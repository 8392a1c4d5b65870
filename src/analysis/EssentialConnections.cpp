#include "analysis/EssentialConnections.h"

#include <algorithm>
#include <tuple>

#include "support/Show.h"

namespace kestrova {

std::vector<SplitEntry> splitGene(const Gene& gene) {
  std::vector<SplitEntry> out;
  out.reserve(2);
  out.emplace_back(gene.patternToActivate,
                   std::vector<GeneConnection>{{gene.switchPattern, gene.switchThreshold, true}});
  out.emplace_back(gene.patternToInhibit,
                   std::vector<GeneConnection>{{gene.switchPattern, gene.switchThreshold, false}});
  return out;
}

namespace {

// Every gene effect under its target, each new one in front of those there.
ConnectionMap incomingConnections(const std::vector<Gene>& genes) {
  ConnectionMap in;
  for (const Gene& g : genes)
    for (const auto& [target, connections] : splitGene(g))
      in[target].insert(in[target].end(), connections.begin(), connections.end());
  for (auto& [target, connections] : in) std::reverse(connections.begin(), connections.end());
  return in;
}

}  // namespace

ConnectionMap essentialConnections(const std::vector<int32_t>& patterns, const std::vector<Gene>& genes) {
  const ConnectionMap incoming = incomingConnections(genes);
  ConnectionMap result;
  std::vector<int32_t> unvisited;  // keys whose sources are still to be added
  for (int32_t p : patterns) {
    auto it = incoming.find(p);
    if (it != incoming.end() && result.emplace(p, it->second).second) unvisited.push_back(p);
  }
  // The result is fully determined by reachability, so one worklist does
  // what pass after pass over the whole map would.
  while (!unvisited.empty()) {
    const int32_t key = unvisited.back();
    unvisited.pop_back();
    for (const GeneConnection& c : result.at(key)) {
      if (result.count(c.sourcePattern)) continue;
      auto it = incoming.find(c.sourcePattern);
      result.emplace(c.sourcePattern, it != incoming.end() ? it->second : std::vector<GeneConnection>{});
      unvisited.push_back(c.sourcePattern);
    }
  }
  return result;
}

void showsPrec(int, const GeneConnection& c, std::string& out) {
  showsPrec(kPrecTop, std::make_tuple(c.sourcePattern, c.threshold, c.activates), out);
}

}  // namespace kestrova
