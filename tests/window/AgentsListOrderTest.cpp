#include "window/AgentsListOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace kestrova {
namespace {

Agent agent(int32_t id, int32_t rating, Lifespan lifespan = Lifespan::AliveSince(0)) {
  Agent a;
  a.identifier = id;
  a.rating = rating;
  a.lifespan = lifespan;
  return a;
}

const std::vector<Section>& sectionsOf(const char* title) {
  for (const AgentColumn& c : agentColumns())
    if (std::string(c.title) == title) return c.sections;
  throw std::logic_error("no column");
}

TEST(AgentColumns, TitlesSortIdsAndCellTexts) {
  const Agent alive = agent(12, -3, Lifespan::AliveSince(4));
  const Agent dead = agent(7, 40, Lifespan::Lived(2, 9));
  const auto& cols = agentColumns();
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
  const struct {
    const char* column;
    Agent a;
    Agent b;
    O result;
  } cases[] = {
      {"id", agent(3, 9), agent(4, 1), O::less},
      {"id", agent(4, 1), agent(4, 9), O::equal},
      {"rating", agent(9, 5), agent(1, 6), O::less},
      {"rating", agent(9, 5), agent(1, 5), O::greater},   // tie broken by identifier
      {"rating", agent(1, -2), agent(2, 0), O::less},     // negative ratings below
      {"birth", agent(1, 0, Lifespan::Lived(3, 5)), agent(2, 0, Lifespan::AliveSince(3)), O::less},
      {"birth", agent(1, 0, Lifespan::AliveSince(4)), agent(2, 0, Lifespan::AliveSince(3)), O::greater},
      {"death", agent(9, 0, Lifespan::AliveSince(5)), agent(1, 0, Lifespan::Lived(0, 1)), O::less},
      {"death", agent(1, 0, Lifespan::Lived(0, 1)), agent(9, 0, Lifespan::AliveSince(5)), O::greater},
      {"death", agent(2, 0, Lifespan::AliveSince(5)), agent(1, 0, Lifespan::AliveSince(0)), O::greater},
      {"death", agent(1, 0, Lifespan::Lived(0, 8)), agent(2, 0, Lifespan::Lived(5, 6)), O::greater},
      {"death", agent(1, 0, Lifespan::Lived(0, 6)), agent(2, 0, Lifespan::Lived(5, 6)), O::less},
  };
  for (const auto& c : cases)
    EXPECT_EQ(compareBySections(sectionsOf(c.column), c.a, c.b), c.result)
        << c.column << " " << c.a.identifier << " " << c.b.identifier;
  EXPECT_EQ(compareBySections({}, agent(1, 1), agent(2, 2)), std::strong_ordering::equal);
}

int laterSectionCalls = 0;
std::strong_ordering counted(const Agent&, const Agent&) {
  ++laterSectionCalls;
  return std::strong_ordering::less;
}

TEST(CompareBySections, LaterSectionsRunOnlyOnTies) {
  const std::vector<Section> sections = {byRating, counted};
  laterSectionCalls = 0;
  EXPECT_EQ(compareBySections(sections, agent(1, 1), agent(2, 2)), std::strong_ordering::less);
  EXPECT_EQ(laterSectionCalls, 0);
  EXPECT_EQ(compareBySections(sections, agent(1, 2), agent(2, 2)), std::strong_ordering::less);
  EXPECT_EQ(laterSectionCalls, 1);
}

TEST(CompareBySections, DescendingRatingShowsHigherIdFirstOnTies) {
  // What the sorted view does for a descending column: the ascending order
  // reversed as a whole.
  std::vector<Agent> agents = {agent(1, 5), agent(2, 9), agent(3, 5), agent(4, 7), agent(5, 9)};
  const auto& rating = sectionsOf("rating");
  std::stable_sort(agents.begin(), agents.end(),
                   [&](const Agent& a, const Agent& b) { return compareBySections(rating, a, b) < 0; });
  std::reverse(agents.begin(), agents.end());
  std::vector<int32_t> ids;
  for (const Agent& a : agents) ids.push_back(a.identifier);
  EXPECT_EQ(ids, (std::vector<int32_t>{5, 2, 4, 3, 1}));
}

}  // namespace
}  // namespace kestrova
