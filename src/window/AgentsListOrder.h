#pragma once
// The columns of the explorer's agents list, without GTK: what each column
// shows of an agent and how it orders two agents.
//
// A column orders agents by its sections: comparisons of two agents, each
// ascending, tried in turn until one tells them apart (`compareBySections`).
// Every column but "id" ends with the identifier, so agents of equal rating
// (birth, death) keep a fixed order. The sorted view reverses the whole
// result for a descending sort, tie-break included: sorted by rating,
// descending, equal ratings show the higher identifier first.
//
//   position  title     sort id  cell text                 sections
//   1         "id"      1        identifier                identifier
//   2         "rating"  2        rating                    rating, identifier
//   3         "birth"   3        birth step                birth, identifier
//   4         "death"   4        prettyDeathDate           death, identifier
//
// "death" puts every living agent before every dead one; dead agents compare
// by their death steps. Numbers are plain decimal with a leading "-" when
// negative.
//
// Pure functions and constant tables; any thread.

#include <compare>
#include <span>
#include <string>
#include <vector>

#include "agent/Agent.h"

namespace kestrova {

// One comparison of two agents; every section is ascending.
using Section = std::strong_ordering (*)(const Agent& a, const Agent& b);

std::strong_ordering byIdentifier(const Agent& a, const Agent& b);
std::strong_ordering byRating(const Agent& a, const Agent& b);
std::strong_ordering byBirth(const Agent& a, const Agent& b);
// Living agents first (equal among themselves), then by death step.
std::strong_ordering byDeath(const Agent& a, const Agent& b);

// The first section that does not give equal decides; with none left, equal.
// Later sections are not evaluated.
std::strong_ordering compareBySections(std::span<const Section> sections, const Agent& a, const Agent& b);

// "---" while the agent is alive, else its death step in decimal.
std::string prettyDeathDate(const Agent& agent);

struct AgentColumn {
  const char* title;
  int sortColumnId;
  std::string (*cellText)(const Agent&);
  std::vector<Section> sections;
};

// The four columns in the order the list shows them.
const std::vector<AgentColumn>& agentColumns();

// The sort column the list starts with: "rating", descending.
inline constexpr int kInitialSortColumnId = 2;

}  // namespace kestrova
