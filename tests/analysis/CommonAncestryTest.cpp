/*
 * Checks how the histories of two genes are compared. The report walks two position sets from the
 * largest pair down, naming where they differ and where they first agree. The search grows two
 * history sets through a caller's step until they share a record or no point is left to follow.
 * Its tests use a small fixed family tree and log the points stepped on, so the expected lists fix
 * the order of work as well as the result. The counted monitor, tested between the two, runs its
 * action at regular intervals of calls.
 */
#include "analysis/CommonAncestry.h"

#include <gtest/gtest.h>

#include <map>

#include "TestSupport.h"
#include "bits/BitTestUtil.h"
#include "support/Show.h"

namespace kestrova {
namespace {

using testsupport::errorOf;
using testutil::bitStringOf;

// ---- commonAncestryReport --------------------------------------------------------

TEST(CommonAncestryReport, Table) {
  using Pairs = std::vector<GenePosition>;  // in walk order, largest first
  // A pair is an agent and a gene start. Equal pairs give CommonAncestor and end the report; one
  // agent with two starts gives BothPresent. Otherwise the set standing at the larger agent lists
  // its pair and advances, if it has a next one. With (3,0), (2,0) against (1,0), the 3 is listed
  // and left, then 2 must advance, has no successor, and the phase ends with (2,0) unlisted.
  struct Case {
    Pairs first, second;
    const char* report;
  } cases[] = {
      {{{1, 0}}, {{1, 0}}, "[CommonAncestor 1 0]"},
      {{{1, 0}}, {{1, 1}}, "[BothPresent 1 0 1]"},
      {{{2, 0}, {1, 0}}, {{2, 1}, {1, 0}}, "[BothPresent 2 0 1,CommonAncestor 1 0]"},
      {{{6, 0}, {5, 0}, {3, 0}, {2, 0}, {1, 0}}, {{6, 1}, {4, 0}, {3, 0}, {2, 0}},
       "[BothPresent 6 0 1,SeparateLineages [(5,0)] [(4,0)],CommonAncestor 3 0]"},
      {{{9, 0}, {8, 0}, {7, 0}, {1, 0}, {0, 0}}, {{6, 0}, {5, 0}, {4, 0}, {1, 0}, {0, 0}},
       "[SeparateLineages [(9,0),(8,0),(7,0)] [(6,0),(5,0),(4,0)],CommonAncestor 1 0]"},
      // The separate phase ends only when the set that must advance has no next pair.
      {{{9, 0}, {8, 0}, {7, 0}, {1, 0}}, {{6, 0}, {5, 0}, {4, 0}, {1, 0}},
       "[SeparateLineages [(9,0),(8,0),(7,0)] [(6,0),(5,0),(4,0)],CommonAncestor 1 0]"},
      {{{5, 1}, {3, 2}, {1, 0}}, {{5, 2}, {4, 1}, {1, 0}},
       "[BothPresent 5 1 2,SeparateLineages [(3,2)] [(4,1)],CommonAncestor 1 0]"},
      {{{3, 0}, {2, 0}}, {{1, 0}}, "[SeparateLineages [(3,0)] []]"},
      {{{2, 0}}, {{1, 0}}, "[SeparateLineages [] []]"},
      {{{3, 0}, {2, 5}, {1, 0}}, {{2, 0}, {1, 0}},
       "[SeparateLineages [(3,0)] [],BothPresent 2 5 0,CommonAncestor 1 0]"},
      {{{5, 3}, {5, 1}}, {{5, 2}, {5, 1}}, "[BothPresent 5 3 2,CommonAncestor 5 1]"},
      {{{5, 3}, {4, 0}, {2, 0}, {1, 0}}, {{5, 3}}, "[CommonAncestor 5 3]"},
      // After a BothPresent only the set that has a next pair advances.
      {{{5, 3}, {4, 0}, {1, 0}}, {{5, 2}}, "[BothPresent 5 3 2,SeparateLineages [] []]"},
      {{{5, 3}, {5, 2}}, {{5, 2}}, "[BothPresent 5 3 2,CommonAncestor 5 2]"},
      {{{5, 2}}, {{5, 3}, {5, 2}}, "[BothPresent 5 2 3,CommonAncestor 5 2]"},
      {{{-1, 0}, {-4, 0}}, {{-2, 0}, {-4, 0}}, "[SeparateLineages [(-1,0)] [(-2,0)],CommonAncestor (-4) 0]"},
  };
  for (const auto& c : cases) {
    const PositionSet a(c.first.begin(), c.first.end()), b(c.second.begin(), c.second.end());
    EXPECT_EQ(show(commonAncestryReport(a, b)), c.report) << show(c.first) << " vs " << show(c.second);
  }
}

// One empty side is enough to fail, so callers need a pair in both sets.
TEST(CommonAncestryReport, EmptySetFails) {
  EXPECT_NE(errorOf([] { commonAncestryReport({}, {{1, 0}}); }).find("commonAncestryReport"), std::string::npos);
  EXPECT_NE(errorOf([] { commonAncestryReport({{1, 0}}, {}); }).find("commonAncestryReport"), std::string::npos);
}

// ---- countedMonitor ---------------------------------------------------------------

TEST(CountedMonitor, ActionRunsOnEveryNPlusOnethCall) {
  // A count of n lets n calls pass before each run: 2 fires on calls 3, 6 and 9. With 9 the first
  // run would be call 10, one past the loop, so nothing fires.
  struct Case {
    int32_t count;
    std::vector<int> fired;  // call numbers, 1-based, among the first nine
  } cases[] = {{2, {3, 6, 9}}, {0, {1, 2, 3, 4, 5, 6, 7, 8, 9}}, {4, {5}}, {8, {9}}, {9, {}}};
  for (const auto& c : cases) {
    std::vector<int> fired;
    const auto monitor = countedMonitor<int>(c.count, [&](const int& call) { fired.push_back(call); });
    for (int call = 1; call <= 9; ++call) monitor(call);
    EXPECT_EQ(fired, c.fired) << c.count;
  }
}

// The counter has to live outside the copied callable. One call to `one` and one to its copy make
// two, which fires; the third, on `one` again, opens a new round and stays silent, while `two`
// still needs its own second call.
TEST(CountedMonitor, SeparateMonitorsCountApartAndCopiesShare) {
  int fired = 0;
  const std::function<void(const int&)> action = [&](const int&) { ++fired; };
  const auto one = countedMonitor<int>(1, action);
  const auto two = countedMonitor<int>(1, action);
  one(0);
  two(0);
  EXPECT_EQ(fired, 0);  // each has counted one call
  const auto copy = one;
  copy(0);  // the second call of `one`'s counter
  EXPECT_EQ(fired, 1);
  one(0);
  EXPECT_EQ(fired, 1);
  two(0);
  EXPECT_EQ(fired, 2);
}

// The counter goes back only once the action has returned. Call 3 throws, so the monitor stays due
// and call 4 runs the action at once; that success resets it, 5 and 6 are counted, and 7 runs.
TEST(CountedMonitor, FailedActionRunsAgainOnTheNextCall) {
  std::vector<int> ran;
  const auto monitor = countedMonitor<int>(2, [&](const int& call) {
    ran.push_back(call);
    if (call == 3) throw Error("action failed");
  });
  monitor(1);
  monitor(2);
  EXPECT_EQ(errorOf([&] { monitor(3); }), "action failed");
  monitor(4);
  monitor(5);
  monitor(6);
  monitor(7);
  EXPECT_EQ(ran, (std::vector<int>{3, 4, 7}));
}

// ---- seekCommonAncestry on an in-memory population -------------------------------

// Founders 1 and 10. 2 <- 1, 3 <- 2; one branch 5 <- 3, 7 <- 5; another
// 4 <- 3, 6 <- 4, 8 <- 6; and 11 <- 10. Every genome is the same 8 bits, no
// mutations, so a gene keeps its start.
const std::map<int32_t, Agent>& tree() {
  static const std::map<int32_t, Agent> agents = [] {
    // Parent 0 marks a founder. Each parent's id is below its child's, which geneHistory demands,
    // so new agents must keep that order.
    const std::map<int32_t, int32_t> parentOf{{1, 0}, {2, 1}, {3, 2}, {5, 3}, {7, 5}, {4, 3},
                                              {6, 4}, {8, 6}, {10, 0}, {11, 10}};
    std::map<int32_t, Agent> out;
    for (const auto& [id, parent] : parentOf)
      out[id] = Agent{id, 0, Lifespan::AliveSince(0),
                      Egg{parent ? Ancestry::Crossover(parent, parent, 0) : Ancestry::Poof(), {},
                          bitStringOf("10110100")}};
    return out;
  }();
  return agents;
}

// A step of `count` generations on the tree that records the points it is run on.
HistoryStep recordingStep(int32_t count, std::vector<int32_t>& points) {
  // The step holds a reference to `points`, so the vector has to outlive it. Genes are 4 bits
  // long.
  return [count, &points](const GenePoint& p) {
    points.push_back(p.agentId);
    return geneHistory(4, count, {}, p, [](int32_t id) -> std::optional<Agent> {
      auto it = tree().find(id);
      if (it == tree().end()) return std::nullopt;
      return it->second;
    });
  };
}

std::vector<int32_t> agentsOf(const HistorySet& set) {
  std::vector<int32_t> ids;
  for (const GeneInfo& r : set) ids.push_back(r.agentId);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The record of agent `id`'s gene at 0, as a history of it holds it.
GeneInfo recordOf(int32_t id) {
  std::vector<int32_t> ignored;
  return recordingStep(1, ignored)({id, 0}).records.at(0);
}

using Ids = std::vector<int32_t>;

// After three passes the first history holds 7, 5, 3 and the second 8, 6, 4. In the fourth the
// first steps to 2 before the second reaches 3, which is why 2 is in the first set although the
// histories meet at 3.
TEST(SeekCommonAncestry, HistoriesThatMeet) {
  testsupport::Watchdog watchdog;
  std::vector<int32_t> points;
  const CommonAncestrySearch r = seekCommonAncestry(recordingStep(1, points), {}, {}, GenePoint{7, 0}, GenePoint{8, 0});
  EXPECT_EQ(points, (Ids{7, 8, 5, 6, 3, 4, 2, 3}));  // the first history's step first in every pass
  EXPECT_EQ(agentsOf(r.first), (Ids{2, 3, 5, 7}));
  EXPECT_EQ(agentsOf(r.second), (Ids{3, 4, 6, 8}));
  ASSERT_TRUE(r.shared);
  EXPECT_EQ(*r.shared, HistorySet{recordOf(3)});
}

// Ten generations per step cover either lineage whole, five agents and two, so neither leaves a
// next point after one pass.
TEST(SeekCommonAncestry, HistoriesThatNeverMeet) {
  testsupport::Watchdog watchdog;
  std::vector<int32_t> points;
  const CommonAncestrySearch r =
      seekCommonAncestry(recordingStep(10, points), {}, {}, GenePoint{7, 0}, GenePoint{11, 0});
  EXPECT_EQ(points, (Ids{7, 11}));
  EXPECT_EQ(agentsOf(r.first), (Ids{1, 2, 3, 5, 7}));
  EXPECT_EQ(agentsOf(r.second), (Ids{10, 11}));
  EXPECT_FALSE(r.shared);
}

// A missing point freezes that history: the first set keeps its record of 3 while the second walks
// until it gains the same one.
TEST(SeekCommonAncestry, OnlyTheHistoryWithAPointGrows) {
  testsupport::Watchdog watchdog;
  std::vector<int32_t> points;
  const CommonAncestrySearch r =
      seekCommonAncestry(recordingStep(1, points), {recordOf(3)}, {}, std::nullopt, GenePoint{8, 0});
  EXPECT_EQ(points, (Ids{8, 6, 4, 3}));
  EXPECT_EQ(agentsOf(r.first), Ids{3});
  EXPECT_EQ(agentsOf(r.second), (Ids{3, 4, 6, 8}));
  ASSERT_TRUE(r.shared);
  EXPECT_EQ(agentsOf(*r.shared), Ids{3});
}

TEST(SeekCommonAncestry, StopsBeforeAnyStep) {
  std::vector<int32_t> points;
  // Shared on entry: the result at once, even with both points present.
  const CommonAncestrySearch shared = seekCommonAncestry(
      recordingStep(1, points), {recordOf(3), recordOf(5)}, {recordOf(3), recordOf(4)}, GenePoint{7, 0}, GenePoint{8, 0});
  ASSERT_TRUE(shared.shared);
  EXPECT_EQ(agentsOf(*shared.shared), Ids{3});
  // No points and nothing shared: the sets unchanged and nothing shared.
  const CommonAncestrySearch apart =
      seekCommonAncestry(recordingStep(1, points), {recordOf(5)}, {recordOf(4)}, std::nullopt, std::nullopt);
  EXPECT_EQ(agentsOf(apart.first), Ids{5});
  EXPECT_EQ(agentsOf(apart.second), Ids{4});
  EXPECT_FALSE(apart.shared);
  // One log serves both searches, so its emptiness shows that neither took a step.
  EXPECT_TRUE(points.empty());
}

// A step handing back its own point would make the search repeat forever; the failure comes after
// the first such step.
TEST(SeekCommonAncestry, AStepThatDoesNotMoveFails) {
  testsupport::Watchdog watchdog;
  int steps = 0;
  const HistoryStep stuck = [&](const GenePoint& p) {
    ++steps;
    return GeneHistoryBatch{p, {}};
  };
  EXPECT_NE(errorOf([&] { seekCommonAncestry(stuck, {}, {}, GenePoint{7, 0}, std::nullopt); })
                .find("seekCommonAncestry"),
            std::string::npos);
  EXPECT_EQ(steps, 1);
}

}  // namespace
}  // namespace kestrova
