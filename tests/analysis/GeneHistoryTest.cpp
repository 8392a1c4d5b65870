/*
 * Checks the walk from a gene back through its ancestors. stepBackInAncestry takes one egg and
 * finds the parent the gene came from and its place there; geneHistory goes on from agent to
 * agent, reading each through a caller's source and telling a monitor, until it reaches a founder
 * or the batch's count. The point returned as `next` starts the following batch, and
 * addMoreHistory merges records into a set. Lineages are built in memory, so a test can remove an
 * agent, form a cycle or count the reads.
 */
#include "analysis/GeneHistory.h"

#include <gtest/gtest.h>

#include <map>

#include "TestSupport.h"
#include "analysis/CommonAncestry.h"
#include "bits/BitTestUtil.h"
#include "support/Show.h"

namespace kestrova {
namespace {

using testutil::bitStringOf;
using testutil::text01;
using M = Mutation;

// ---- stepBackInAncestry -------------------------------------------------

// 264 bits: four 66-bit genes.
const GeneralBitString& genome264() {
  // The pattern 10010 repeats every five bits, and 66 is no multiple of five, so the four genes
  // differ.
  static const GeneralBitString g = [] {
    std::string s;
    for (int i = 0; i < 264; ++i) s += (i * 7 % 5 < 2) ? '1' : '0';
    return bitStringOf(s);
  }();
  return g;
}

Egg eggOf(Ancestry a, std::vector<M> ms, GeneralBitString genome = genome264()) {
  return Egg{a, std::move(ms), std::move(genome)};
}

TEST(StepBackInAncestry, FounderHasNoStep) {
  EXPECT_FALSE(stepBackInAncestry(0, 66, eggOf(Ancestry::Poof(), {})));
}

TEST(StepBackInAncestry, ParentStartAndRelevantMutations) {
  // A crossover point of 0 leaves the gene with the first parent, even at 198. Otherwise the point
  // is compared with the start after the mutations are undone: a gene at 132 behind the copy came
  // from 66, which is below 132, so from parent 10. In the last row undoing the deletion moves 66
  // to 132; the gene then spans 132 to 197, so toggle 140 counts, at offset 140 - 132 = 8, and
  // toggle 200 does not.
  struct Case {
    const char* what;
    Ancestry ancestry;
    std::vector<M> mutations;
    int32_t start;
    int32_t parent, parentStart;
    std::vector<M> relevant;
    std::vector<int32_t> toggles;
  } cases[] = {
      {"no crossover names the first parent", Ancestry::Crossover(10, 20, 0), {}, 198, 10, 198, {}, {}},
      {"before the point", Ancestry::Crossover(10, 20, 132), {}, 66, 10, 66, {}, {}},
      {"at the point", Ancestry::Crossover(10, 20, 132), {}, 132, 20, 132, {}, {}},
      {"the inserted copy of a duplicated block", Ancestry::Crossover(10, 20, 132), {M::Duplicate(66, 66)}, 66, 10,
       66, {M::Duplicate(66, 66)}, {}},
      {"the duplicated block behind its copy", Ancestry::Crossover(10, 20, 132), {M::Duplicate(66, 66)}, 132, 10,
       66, {M::Duplicate(66, 66)}, {}},
      {"toggles at the gene's last bit and just past it", Ancestry::Crossover(10, 20, 0),
       {M::ToggleBit(65), M::ToggleBit(131), M::ToggleBit(132)}, 66, 10, 66, {M::ToggleBit(131)}, {65}},
      {"a deletion in front shifts the gene", Ancestry::Crossover(10, 20, 132),
       {M::ToggleBit(5), M::Delete(66, 66), M::ToggleBit(140), M::ToggleBit(200)}, 66, 20, 132,
       {M::ToggleBit(140)}, {8}},
  };
  for (const auto& c : cases) {
    const auto step = stepBackInAncestry(c.start, 66, eggOf(c.ancestry, c.mutations));
    ASSERT_TRUE(step) << c.what;
    EXPECT_EQ(step->ghParentId, c.parent) << c.what;
    EXPECT_EQ(step->ghParentGeneStartIndex, c.parentStart) << c.what;
    EXPECT_EQ(step->ghRelevantMutations, c.relevant) << c.what;
    EXPECT_EQ(step->ghTranslatedToggles, c.toggles) << c.what;
  }
}

TEST(StepBackInAncestry, GeneBitsAreCutFromTheChildGenome) {
  const GeneralBitString genome = bitStringOf("110010100111");
  // Cuts are clamped to the genome, not refused. A negative start moves to 0 with the length kept,
  // so -3 with length 4 gives four bits, not one.
  auto bitsAt = [&](int32_t start, int32_t length) {
    const auto step = stepBackInAncestry(start, length, eggOf(Ancestry::Crossover(1, 2, 0), {}, genome));
    EXPECT_TRUE(step);
    return step->ghGeneBits;
  };
  EXPECT_EQ(text01(bitsAt(4, 4)), "1010");
  EXPECT_EQ(text01(bitsAt(10, 4)), "11");   // the genome ends first
  EXPECT_EQ(text01(bitsAt(12, 4)), "");     // at the end
  EXPECT_EQ(text01(bitsAt(40, 4)), "");     // beyond it
  EXPECT_EQ(text01(bitsAt(-3, 4)), "1100");  // a negative start cuts from bit 0
  EXPECT_EQ(text01(bitsAt(4, -1)), "");
  // The cut shares the genome's words.
  const GeneralBitString cut = bitsAt(4, 4);
  ASSERT_EQ(cut.blocks().size(), 1u);
  EXPECT_EQ(cut.blocks()[0].wordBlock, genome.blocks()[0].wordBlock);
  EXPECT_EQ(cut.blocks()[0].beginBitIx, 4);
}

// ---- geneHistory on an in-memory lineage ---------------------------------

// Agent i of the lineage (i = 0 newest) has identifier 1000 - 10 i; agent
// 24 is a founder. Genomes are 16 bits, genes 4. Agent 3's egg deletes the
// first block and toggles bit 9, so from agent 4 on the gene starts at 8.
constexpr int kLineage = 25;
// Ids fall by ten towards the founder, from 1000 to 760, so each parent is lower than its child,
// as geneHistory requires.
int32_t idOf(int i) { return 1000 - 10 * i; }

std::map<int32_t, Agent> lineage() {
  std::map<int32_t, Agent> agents;
  for (int i = 0; i < kLineage; ++i) {
    Egg egg;
    egg.genome = bitStringOf(i % 2 ? "0011010110010111" : "1110001101001000");
    // The second parent, such as 985 beside 990, is not in the map. With a crossover point of 0 it
    // must not be looked up, or the walk would fail on a missing agent.
    if (i + 1 < kLineage) egg.ancestry = Ancestry::Crossover(idOf(i + 1), idOf(i + 1) - 5, 0);
    // Agent 3's gene at 4 lies behind the four deleted bits, so it was at 8 in agent 4; bit 9
    // falls inside 8 to 11 and becomes offset 1.
    if (i == 3) egg.mutations = {M::Delete(0, 4), M::ToggleBit(9)};
    agents[idOf(i)] = Agent{idOf(i), 0, Lifespan::AliveSince(0), egg};
  }
  return agents;
}

// The source refers to the caller's map, which must outlive it. geneHistory turns an empty result
// into MissingAncestor.
AgentSource sourceOf(const std::map<int32_t, Agent>& agents) {
  return [&agents](int32_t id) -> std::optional<Agent> {
    auto it = agents.find(id);
    if (it == agents.end()) return std::nullopt;
    return it->second;
  };
}

// The 25 agents split into 10, 10 and 5. A batch that stops at its count has already told the
// monitor the next agent, hence 11 calls for 10 records; the last batch ends at the founder, so
// its calls and records agree.
TEST(GeneHistory, BatchesOfTenWalkTheLineage) {
  const auto agents = lineage();
  std::vector<int32_t> calls;
  const AgentMonitor monitor = [&](int32_t id) { calls.push_back(id); };

  GeneHistoryBatch first = geneHistory(4, 10, monitor, {idOf(0), 4}, sourceOf(agents));
  EXPECT_EQ(first.records.size(), 10u);
  EXPECT_EQ(calls.size(), 11u);
  EXPECT_EQ(calls.back(), idOf(10));
  ASSERT_TRUE(first.next);
  EXPECT_EQ(*first.next, (GenePoint{idOf(10), 8}));

  calls.clear();
  GeneHistoryBatch second = geneHistory(4, 10, monitor, *first.next, sourceOf(agents));
  EXPECT_EQ(second.records.size(), 10u);
  EXPECT_EQ(calls.size(), 11u);
  EXPECT_EQ(calls.front(), idOf(10));  // the continuation agent is told again
  ASSERT_TRUE(second.next);
  EXPECT_EQ(second.next->agentId, idOf(20));

  calls.clear();
  GeneHistoryBatch third = geneHistory(4, 10, monitor, *second.next, sourceOf(agents));
  EXPECT_EQ(third.records.size(), 5u);
  EXPECT_EQ(calls.size(), 5u);
  EXPECT_FALSE(third.next);

  // Together they are the whole history, newest first.
  std::vector<GeneInfo> chained = first.records;
  chained.insert(chained.end(), second.records.begin(), second.records.end());
  chained.insert(chained.end(), third.records.begin(), third.records.end());
  // A count of -1 sets no limit, which gives the unbroken history to compare the joined batches
  // with.
  const GeneHistoryBatch whole = geneHistory(4, -1, {}, {idOf(0), 4}, sourceOf(agents));
  EXPECT_FALSE(whole.next);
  EXPECT_EQ(chained, whole.records);
  for (int i = 0; i < kLineage; ++i) EXPECT_EQ(whole.records[i].agentId, idOf(i));

  // Agent 3's record carries its relevant toggle; the founder's carries nothing.
  EXPECT_EQ(whole.records[3].startIndex, 4);
  EXPECT_EQ(whole.records[3].relevantMutations, std::vector<M>{M::ToggleBit(9)});
  EXPECT_EQ(whole.records[3].translatedToggles, std::vector<int32_t>{1});
  EXPECT_EQ(whole.records[4].startIndex, 8);
  EXPECT_EQ(text01(whole.records[4].geneBits), "0100");  // bits 8..11 of agent 4's genome
  const GeneInfo& founder = whole.records.back();
  EXPECT_EQ(founder.agentId, idOf(24));
  EXPECT_EQ(text01(founder.geneBits), "0100");
  EXPECT_TRUE(founder.relevantMutations.empty());
  EXPECT_TRUE(founder.translatedToggles.empty());
}

TEST(GeneHistory, OneCountedMonitorAcrossBatches) {
  const auto agents = lineage();
  std::vector<int32_t> reported;
  // Made once outside the loop, so the counting runs on from batch to batch. Call 12 is the second
  // batch's first, agent 10 again, and is reported as a multiple of 3; a new monitor per batch
  // would report other agents.
  const AgentMonitor monitor = countedMonitor<int32_t>(2, [&](const int32_t& id) { reported.push_back(id); });
  std::optional<GenePoint> at = GenePoint{idOf(0), 4};
  int calls = 0;
  while (at) {
    at = geneHistory(4, 10, monitor, *at, sourceOf(agents)).next;
    ++calls;
  }
  EXPECT_EQ(calls, 3);
  // 11 + 11 + 5 monitor calls (agent 10 and agent 20 are told twice, once
  // as the continuation agent and once as the next batch's first), every
  // third one reported.
  EXPECT_EQ(reported, (std::vector<int32_t>{idOf(2), idOf(5), idOf(8), idOf(10), idOf(13), idOf(16), idOf(19),
                                            idOf(21), idOf(24)}));
}

// The given point comes back as the place to go on from, with its agent told once. The source
// knows no agent, so the walk can succeed only without reading.
TEST(GeneHistory, CountZeroReadsNothing) {
  testsupport::Watchdog watchdog;
  int calls = 0;
  int reads = 0;
  const AgentSource source = [&](int32_t) -> std::optional<Agent> {
    ++reads;
    return std::nullopt;
  };
  const GeneHistoryBatch b = geneHistory(4, 0, [&](int32_t) { ++calls; }, {77, 12}, source);
  ASSERT_TRUE(b.next);
  EXPECT_EQ(*b.next, (GenePoint{77, 12}));
  EXPECT_TRUE(b.records.empty());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(reads, 0);
}

TEST(GeneHistory, FounderAlone) {
  const auto agents = lineage();
  const GeneHistoryBatch b = geneHistory(4, 10, {}, {idOf(24), 0}, sourceOf(agents));
  EXPECT_FALSE(b.next);
  ASSERT_EQ(b.records.size(), 1u);
  EXPECT_EQ(b.records[0], (GeneInfo{bitStringOf("1110"), idOf(24), 0, {}, {}}));
}

// The monitor hears of agents 0 to 6, then the read of agent 6, id 940, fails. Catching the
// exception by hand lets the test check the id it carries as well as the text.
TEST(GeneHistory, MissingAncestorCarriesItsIdentifier) {
  auto agents = lineage();
  agents.erase(idOf(6));
  std::vector<int32_t> calls;
  try {
    geneHistory(4, -1, [&](int32_t id) { calls.push_back(id); }, {idOf(0), 4}, sourceOf(agents));
    FAIL() << "no failure";
  } catch (const MissingAncestor& e) {
    EXPECT_EQ(e.agentId(), idOf(6));
    EXPECT_EQ(std::string(e.what()), "geneHistory: agent 940 is not in the population");
  }
  EXPECT_EQ(calls.size(), 7u);  // told before the read that failed
}

TEST(GeneHistory, ParentsNotOlderThanTheirChildAreCorrupt) {
  testsupport::Watchdog watchdog;
  // A parent's id must be strictly below its child's, which also rules out cycles: ids that fall
  // at each step cannot come back. With no count limit a loop would not end. In the cycle of two,
  // 7 to 5 is accepted and 5 to 7 refused, so the child named is 5.
  struct Case {
    const char* what;
    std::map<int32_t, int32_t> parentOf;  // 0: founder
    int32_t start, child, parent;
  } cases[] = {
      {"its own parent", {{5, 5}}, 5, 5, 5},
      {"a cycle of two", {{7, 5}, {5, 7}}, 7, 5, 7},
      {"a younger parent further back", {{9, 4}, {4, 6}, {6, 0}}, 9, 4, 6},
  };
  for (const auto& c : cases) {
    std::map<int32_t, Agent> agents;
    for (const auto& [id, parent] : c.parentOf)
      agents[id] = Agent{id, 0, Lifespan::AliveSince(0),
                         Egg{parent ? Ancestry::Crossover(parent, parent, 0) : Ancestry::Poof(), {},
                             bitStringOf("10101010")}};
    try {
      geneHistory(4, -1, {}, {c.start, 0}, sourceOf(agents));
      ADD_FAILURE() << c.what << ": no failure";
    } catch (const CorruptLineage& e) {
      EXPECT_EQ(e.childId(), c.child) << c.what;
      EXPECT_EQ(e.parentId(), c.parent) << c.what;
      const std::string text = e.what();
      EXPECT_NE(text.find("agent " + std::to_string(c.child)), std::string::npos) << text;
      EXPECT_NE(text.find("parent " + std::to_string(c.parent)), std::string::npos) << text;
    }
  }
}

TEST(GeneHistory, MonitorFailurePassesThrough) {
  const auto agents = lineage();
  int calls = 0;
  const AgentMonitor failing = [&](int32_t) {
    if (++calls == 3) throw Error("monitor failed");
  };
  EXPECT_EQ(testsupport::errorOf([&] { geneHistory(4, -1, failing, {idOf(0), 4}, sourceOf(agents)); }),
            "monitor failed");
}

// ---- History sets ------------------------------------------------------------

TEST(AddMoreHistory, KeepsTheSetsElementAndTheLastEquivalentNewOne) {
  // Mutations of different kinds at one index are equivalent in the order but not equal. So find
  // locates an element by order, while EXPECT_EQ tells which of the equivalents was kept.
  const GeneInfo dup{bitStringOf("01"), 4, 66, {M::Duplicate(66, 66)}, {}};
  const GeneInfo del{bitStringOf("01"), 4, 66, {M::Delete(66, 66)}, {}};
  const GeneInfo t1{bitStringOf("11"), 2, 0, {M::ToggleBit(3)}, {3}};
  const GeneInfo t2{bitStringOf("11"), 2, 0, {M::Delete(3, 66)}, {3}};
  const GeneInfo t3{bitStringOf("11"), 2, 0, {M::Duplicate(3, 66)}, {3}};

  const HistorySet grown = addMoreHistory({dup}, {del, t1, t2, t3});
  ASSERT_EQ(grown.size(), 2u);
  EXPECT_EQ(*grown.find(dup), dup);  // the set's element stays
  EXPECT_EQ(*grown.find(t1), t3);    // the last of the new equivalents

  EXPECT_EQ(addMoreHistory({dup, t1}, {}), (HistorySet{dup, t1}));
}

TEST(TupleSetToMap, LastPairOfAKeyWins) {
  // The set sorts its pairs, so key 1 has "a" before "b" whatever order they are written in, and
  // "b" is the last one seen.
  const std::set<std::pair<int32_t, std::string>> pairs = {{1, "b"}, {1, "a"}, {-2, "z"}, {3, "c"}};
  EXPECT_EQ(tupleSetToMap(pairs), (std::map<int32_t, std::string>{{-2, "z"}, {1, "b"}, {3, "c"}}));
  EXPECT_TRUE(tupleSetToMap(std::set<std::pair<int32_t, int>>{}).empty());
}

}  // namespace
}  // namespace kestrova
