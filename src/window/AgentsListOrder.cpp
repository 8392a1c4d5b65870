/*
 * Orders agents by chaining small comparisons. The static column table pairs each cell text
 * function with such a chain, and compareBySections walks a chain until two agents differ. Living
 * agents need their own case, as they have no death step to compare.
 */
#include "window/AgentsListOrder.h"

#include <string>

namespace kestrova {

std::strong_ordering byIdentifier(const Agent& a, const Agent& b) { return a.identifier <=> b.identifier; }

std::strong_ordering byRating(const Agent& a, const Agent& b) { return a.rating <=> b.rating; }

std::strong_ordering byBirth(const Agent& a, const Agent& b) {
  return a.lifespan.birth() <=> b.lifespan.birth();
}

std::strong_ordering byDeath(const Agent& a, const Agent& b) {
  const auto da = a.lifespan.death();
  const auto db = b.lifespan.death();
  // Neither optional is dereferenced unless both hold a step. False orders before true, and two
  // living agents come out equal.
  if (!da || !db) return da.has_value() <=> db.has_value();  // the living one first
  return *da <=> *db;
}

std::strong_ordering compareBySections(std::span<const Section> sections, const Agent& a, const Agent& b) {
  for (Section s : sections) {
    const std::strong_ordering r = s(a, b);
    // With ratings 7 and 7 and identifiers 3 and 9, byRating gives equal, so byIdentifier decides
    // and returns less.
    if (r != 0) return r;
  }
  return std::strong_ordering::equal;
}

std::string prettyDeathDate(const Agent& agent) {
  const auto death = agent.lifespan.death();
  return death ? std::to_string(*death) : std::string("---");
}

namespace {
std::string identifierText(const Agent& a) { return std::to_string(a.identifier); }
std::string ratingText(const Agent& a) { return std::to_string(a.rating); }
std::string birthText(const Agent& a) { return std::to_string(a.lifespan.birth()); }
}  // namespace

const std::vector<AgentColumn>& agentColumns() {
  static const std::vector<AgentColumn> columns = {
      {"id", 1, identifierText, {byIdentifier}},
      {"rating", 2, ratingText, {byRating, byIdentifier}},
      {"birth", 3, birthText, {byBirth, byIdentifier}},
      {"death", 4, prettyDeathDate, {byDeath, byIdentifier}},
  };
  return columns;
}

}  // namespace kestrova
