/*
 * Grows a map of patterns of interest until no further gene feeds it. networkClosure seeds that
 * map with the start patterns and flattens what networkClosureLoop returns; qshow prints such a
 * map.
 */
#include "analysis/NetworkClosure.h"

#include <algorithm>
#include <utility>

namespace kestrova {

ClosureMap networkClosureLoop(const std::vector<Gene>& candidates, ClosureMap map) {
  std::vector<Gene> remaining = candidates;
  for (;;) {
    std::vector<Gene> rest;
    // Kept apart from map so that a gene taken now cannot admit a later candidate until the next
    // pass; merging at once could change the order of the result.
    ClosureMap pass;
    for (const Gene& g : remaining) {
      if (map.count(g.patternToActivate) || map.count(g.patternToInhibit)) {
        pass[g.switchPattern].push_back(g);
      } else {
        rest.push_back(g);
      }
    }
    if (pass.empty()) return map;
    for (auto& [key, taken] : pass) {
      // If g1 and g2 share switch pattern 7 and are taken in one pass, key 7 holds g2, g1; a g3
      // taken there in the next pass goes in front.
      std::reverse(taken.begin(), taken.end());
      std::vector<Gene>& held = map[key];
      taken.insert(taken.end(), held.begin(), held.end());
      held = std::move(taken);
    }
    if (rest.empty()) return map;
    remaining = std::move(rest);
  }
}

std::vector<Gene> networkClosure(const std::vector<Gene>& genes, const std::vector<int32_t>& startPatterns) {
  ClosureMap start;
  for (int32_t p : startPatterns) start.try_emplace(p);
  const ClosureMap closure = networkClosureLoop(genes, std::move(start));
  std::vector<Gene> out;
  for (const auto& [key, group] : closure) out.insert(out.end(), group.begin(), group.end());
  return out;
}

std::string qshow(const ClosureMap& map) {
  std::string out;
  for (const auto& [key, group] : map) {
    for (const Gene& g : group) {
      if (!out.empty()) out += ", ";
      out += shortShowGene(g);
    }
  }
  return out;
}

}  // namespace kestrova
