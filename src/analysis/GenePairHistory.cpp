/*
 * Orders, prints and parses the three-way result of comparing two gene histories. Printing and
 * reading use the same constructor names and field order, so a change to the text form has to be
 * made in both functions.
 */
#include "analysis/GenePairHistory.h"

#include "support/Read.h"
#include "support/Show.h"

namespace kestrova {

const GenePairHistory& maxGenePairHistory(const GenePairHistory& a, const GenePairHistory& b) {
  return a <= b ? b : a;
}

const GenePairHistory& minGenePairHistory(const GenePairHistory& a, const GenePairHistory& b) {
  return a <= b ? a : b;
}

void showsPrec(int d, const GenePairHistory& h, std::string& out) {
  if (const auto* b = std::get_if<BothPresent>(&h.value)) {
    showConstructor(d, out, "BothPresent", b->agentId, b->firstPosition, b->secondPosition);
  } else if (const auto* s = std::get_if<SeparateLineages>(&h.value)) {
    showConstructor(d, out, "SeparateLineages", s->first, s->second);
  } else {
    const auto& c = std::get<CommonAncestor>(h.value);
    showConstructor(d, out, "CommonAncestor", c.agentId, c.position);
  }
}

// Tries the constructors in turn on one parser, so a failed attempt must leave p where the next
// can start. Each attempt fills its own local, and h stays unchanged when none matches.
bool readBare(Parser& p, int d, GenePairHistory& h) {
  BothPresent b;
  if (readConstructor(p, d, "BothPresent", b.agentId, b.firstPosition, b.secondPosition)) {
    h = b;
    return true;
  }
  SeparateLineages s;
  if (readConstructor(p, d, "SeparateLineages", s.first, s.second)) {
    h = std::move(s);
    return true;
  }
  CommonAncestor c;
  if (readConstructor(p, d, "CommonAncestor", c.agentId, c.position)) {
    h = c;
    return true;
  }
  return false;
}

}  // namespace kestrova
