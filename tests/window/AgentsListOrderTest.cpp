/*
 * Checks the column table of the agents list and the comparison that sorts it, without any
 * widgets. Each column carries a title, a sort id, a cell text function and a list of sections,
 * which are comparisons tried in turn until one finds a difference. The tests look up a column's
 * sections by title and pass them to compareBySections with small agents made by listAgent.
 */
#include "window/AgentsListOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "AgentsForTests.h"

namespace kestrova {
namespace {

using windowtest::listAgent;

// Returns a reference into the table that agentColumns() hands out, so that table must outlive the
// use of the result. The title is compared as a std::string, since comparing the two pointers
// would not compare the text. An unknown title throws, which fails the calling test.
const std::vector<Section>& sectionsOf(const char* title) {
  for (const AgentColumn& c : agentColumns())
    if (std::string(c.title) == title) return c.sections;
  throw std::logic_error("no column");
}

TEST(AgentColumns, TitlesSortIdsAndCellTexts) {
  const Agent alive = listAgent(12, -3, Lifespan::AliveSince(4));
  const Agent dead = listAgent(7, 40, Lifespan::Lived(2, 9));
  const auto& cols = agentColumns();
  // Stops the test on a wrong count, since the loop below indexes four columns.
  ASSERT_EQ(cols.size(), 4u);
  const struct {
    const char* title;
    int id;
    std::string aliveText;
    std::string deadText;
  } expected[] = {
      {"id", 1, "12", "7"},
      {"rating", 2, "-3", "40"},
      {"birth", 3, "4", "2"},
      {"death", 4, "---", "9"},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_STREQ(cols[i].title, expected[i].title);
    EXPECT_EQ(cols[i].sortColumnId, expected[i].id);
    EXPECT_EQ(cols[i].cellText(alive), expected[i].aliveText);
    EXPECT_EQ(cols[i].cellText(dead), expected[i].deadText);
  }
  EXPECT_EQ(kInitialSortColumnId, 2);
}

TEST(CompareBySections, FirstUnequalSectionDecides) {
  using O = std::strong_ordering;
  // In the death rows a living agent sorts below a dead one whatever their identifiers. Two living
  // agents fall back to the identifier, even when their births differ. Two dead ones compare by
  // time of death, 8 above 6, and then by identifier when both died at 6.
  const struct {
    const char* column;
    Agent a;
    Agent b;
    O result;
  } cases[] = {
      {"id", listAgent(3, 9), listAgent(4, 1), O::less},
      {"id", listAgent(4, 1), listAgent(4, 9), O::equal},
      {"rating", listAgent(9, 5), listAgent(1, 6), O::less},
      {"rating", listAgent(9, 5), listAgent(1, 5), O::greater},   // tie broken by identifier
      {"rating", listAgent(1, -2), listAgent(2, 0), O::less},     // negative ratings below
      {"birth", listAgent(1, 0, Lifespan::Lived(3, 5)), listAgent(2, 0, Lifespan::AliveSince(3)), O::less},
      {"birth", listAgent(1, 0, Lifespan::AliveSince(4)), listAgent(2, 0, Lifespan::AliveSince(3)), O::greater},
      {"death", listAgent(9, 0, Lifespan::AliveSince(5)), listAgent(1, 0, Lifespan::Lived(0, 1)), O::less},
      {"death", listAgent(1, 0, Lifespan::Lived(0, 1)), listAgent(9, 0, Lifespan::AliveSince(5)), O::greater},
      {"death", listAgent(2, 0, Lifespan::AliveSince(5)), listAgent(1, 0, Lifespan::AliveSince(0)), O::greater},
      {"death", listAgent(1, 0, Lifespan::Lived(0, 8)), listAgent(2, 0, Lifespan::Lived(5, 6)), O::greater},
      {"death", listAgent(1, 0, Lifespan::Lived(0, 6)), listAgent(2, 0, Lifespan::Lived(5, 6)), O::less},
  };
  for (const auto& c : cases)
    EXPECT_EQ(compareBySections(sectionsOf(c.column), c.a, c.b), c.result)
        << c.column << " " << c.a.identifier << " " << c.b.identifier;
  // With no sections nothing can differ, so two different agents count as equal.
  EXPECT_EQ(compareBySections({}, listAgent(1, 1), listAgent(2, 2)), std::strong_ordering::equal);
}

// Lives outside the function because counted captures nothing; the test resets it before use.
int laterSectionCalls = 0;
std::strong_ordering counted(const Agent&, const Agent&) {
  ++laterSectionCalls;
  return std::strong_ordering::less;
}

TEST(CompareBySections, LaterSectionsRunOnlyOnTies) {
  const std::vector<Section> sections = {byRating, counted};
  laterSectionCalls = 0;
  // Ratings 1 and 2 settle the result, so the counter stays at 0. In the next comparison both
  // ratings are 2, and counted decides.
  EXPECT_EQ(compareBySections(sections, listAgent(1, 1), listAgent(2, 2)), std::strong_ordering::less);
  EXPECT_EQ(laterSectionCalls, 0);
  EXPECT_EQ(compareBySections(sections, listAgent(1, 2), listAgent(2, 2)), std::strong_ordering::less);
  EXPECT_EQ(laterSectionCalls, 1);
}

TEST(CompareBySections, DescendingRatingShowsHigherIdFirstOnTies) {
  // What the sorted view does for a descending column: the ascending order
  // reversed as a whole.
  std::vector<Agent> agents = {listAgent(1, 5), listAgent(2, 9), listAgent(3, 5), listAgent(4, 7), listAgent(5, 9)};
  const auto& rating = sectionsOf("rating");
  // The three-way result is turned into a strict "less than", which std::stable_sort requires.
  std::stable_sort(agents.begin(), agents.end(),
                   [&](const Agent& a, const Agent& b) { return compareBySections(rating, a, b) < 0; });
  // Ascending order is 1, 3, 4, 2, 5, so the reversal flips the identifiers within a tie as well
  // as the ratings.
  std::reverse(agents.begin(), agents.end());
  std::vector<int32_t> ids;
  for (const Agent& a : agents) ids.push_back(a.identifier);
  EXPECT_EQ(ids, (std::vector<int32_t>{5, 2, 4, 3, 1}));
}

}  // namespace
}  // namespace kestrova
