/*
 * Exercises the two indexes derived from the agent records: landmarks, where an agent enters by
 * beating the best rating so far, and generations, which list who was alive at a time step. The
 * rebuild tests first write raw records with onDatabase, which leaves a missing index missing, and
 * then open the same directory with withPopDBCache, whose opening does the rebuild. Log captures
 * therefore have to exist before that opening. A second opening of the directory shows what the
 * first one left on disk. The remaining tests call nextTime and updateLandmarks directly on an
 * open cache.
 */
#include "database/PopulationIndexes.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "database/PopulationQueries.h"
#include "database/PopulationTestUtil.h"
#include "database/TempDir.h"
#include "support/Logging.h"
#include "support/ProgressReport.h"

namespace kestrova {
namespace {

using namespace testing_support;

// Takes plain ints so that expected bytes can be written as bare numbers; the cast keeps the low
// eight bits of each.
Bytes hexBytes(std::initializer_list<int> xs) {
  Bytes b;
  for (int x : xs) b.push_back(static_cast<std::uint8_t>(x));
  return b;
}

// The messages of the population layer itself, without Berkeley DB's and
// the database opening's debug lines.
std::vector<std::string> ownLines(const std::vector<std::string>& all) {
  // The filters match from position 0, so a message that merely contains "Berkeley DB" further on
  // is kept. Order is preserved, which lets callers compare the result with an exact sequence.
  std::vector<std::string> out;
  for (const std::string& m : all)
    if (m.rfind("Opening database", 0) != 0 && m.rfind("Berkeley DB", 0) != 0 &&
        m != "Clearing environment cache" && m.rfind("Flag to keep", 0) != 0)
      out.push_back(m);
  return out;
}

TEST(NextTime, StoresTheLivingIdentifiersAscendingAndTheNextSeed) {
  TempDir tmp;
  onCache(tmp.path(), [&](PopulationCache& cache) {
    // With the time at 4, the step must file the living agents under 4, the time being left, and
    // the seed under 5, the time being entered.
    cache.cachedCurrentTime = 4;
    LivingAgents living;
    // The identifiers go in as 7, 2, 5, yet the stored record has to list 2, 5, 7.
    for (std::int32_t id : {7, 2, 5}) living.emplace(id, livingAgent(id, 0));
    writeDVar(*cache.cachedLivingAgents, living);
    const Seed seed = cache.cachedRandomSeed;
    nextTime(cache);
    EXPECT_EQ(cache.cachedCurrentTime, 5);
    EXPECT_EQ(cache.cachedRandomSeed, seed);
    // Fetched as raw bytes, not decoded through rawGet, so that the stored format itself is
    // pinned. A matching change to both encoder and decoder would pass a round trip but fail here.
    auto stored = dbGetBytes(readDVar(cache.popDB->generationDB), nullptr, encodeToDB(std::int32_t{4}));
    ASSERT_TRUE(stored);
    // Four big-endian eight-byte integers: the count 3, then the identifiers 2, 5 and 7.
    EXPECT_EQ(*stored, hexBytes({0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 5,
                                 0, 0, 0, 0, 0, 0, 0, 7}));
    EXPECT_EQ(rawGet<WordList>(kSeeds, 5, cache), seed);
    // Again with nothing in between: the same living set under 5, the same
    // seed under 6.
    nextTime(cache);
    EXPECT_EQ(rawGet<IdentifierList>(kGenerations, 5, cache), (IdentifierList{2, 5, 7}));
    EXPECT_EQ(rawGet<WordList>(kSeeds, 6, cache), seed);
    EXPECT_EQ(cache.cachedCurrentTime, 6);
  });
}

TEST(UpdateLandmarks, OnlyAStrictlyBetterRatingBecomesALandmark) {
  TempDir tmp;
  onCache(tmp.path(), [&](PopulationCache& cache) {
    VerboseCapture log;
    // From a best of 0, agent 10 raises it to 5 and agent 11 to 9. Agent 12 only ties at 9 and
    // agent 13 is lower, so neither is stored or logged.
    for (auto [id, rating] : {std::pair{10, 5}, {11, 9}, {12, 9}, {13, 2}})
      updateLandmarks(livingAgent(id, rating), cache);
    EXPECT_EQ(cache.bestRating, 9);
    EXPECT_EQ(getLandmarks(cache), (std::map<std::int32_t, Agent>{{10, livingAgent(10, 5)},
                                                                  {11, livingAgent(11, 9)}}));
    EXPECT_EQ(ownLines(log.messages()),
              (std::vector<std::string>{"Landmark: new best rating of 5 agent #10",
                                        "Landmark: new best rating of 9 agent #11"}));
    // A rating of 0 against the initial best 0 is no landmark; against the
    // rebuild's -1 it is.
    PopulationCache fresh = cache;
    // The copy arrives with the best rating 9 reached above, against which a rating of 0 could
    // show nothing about the starting value.
    fresh.bestRating = 0;
    updateLandmarks(livingAgent(20, 0), fresh);
    EXPECT_EQ(fresh.bestRating, 0);
    fresh.bestRating = -1;
    updateLandmarks(livingAgent(21, 0), fresh);
    EXPECT_EQ(fresh.bestRating, 0);
    // Agent 21 has the same rating as agent 20 but meets a best of -1, and 0 > -1 holds, so its
    // record is written.
    EXPECT_TRUE(rawGet<Agent>(kLandmarks, 21, fresh));
  });
}

// Stores agents 0, 1, ... with the given ratings (alive since 0) and one
// generation record, so that only the landmark check runs at opening.
void storeRatedAgents(const std::string& dir, const std::vector<std::int32_t>& ratings) {
  onDatabase(dir, [&](PopulationDatabase& db) {
    for (std::size_t i = 0; i < ratings.size(); ++i) {
      const std::int32_t id = static_cast<std::int32_t>(i);
      // The agent record goes in with an empty genome and the genome into its own database on the
      // next line. Landmarks rebuilt from these agent records therefore have no genome either.
      rawPut(kAgents, id, withoutGenome(livingAgent(id, ratings[i])), db);
      rawPut(kGenomes, id, genomeFor(id), db);
    }
    // The count is one past the last identifier stored: five ratings give agents 0 to 4 and a call
    // with 5, and no ratings give 0.
    handOutUpTo(static_cast<std::int32_t>(ratings.size()), db);
    // The list is empty, but the record's presence is enough to keep the generations from being
    // rebuilt and adding their own log lines.
    rawPut(kGenerations, 0, IdentifierList{}, db);
  });
}

TEST(RebuildLandmarks, RebuildsAnEmptyIndexFromTheAgentRecords) {
  TempDir tmp;
  // Starting from -1, agent 0 sets the best to 5 and agent 2 to 7. Agent 3 ties at 7 and agents 1
  // and 4 are lower, so the landmarks are 0 and 2.
  storeRatedAgents(tmp.path(), {5, 3, 7, 7, 2});
  VerboseCapture log;
  const std::int32_t best =
      withPopDBCache(mkStdDBSpec(tmp.path()), [](PopulationCache& c) { return c.bestRating; });
  EXPECT_EQ(best, 7);
  // The opening says what the rebuild lost ("meta" held no best rating:
  // nothing was there to lose).
  EXPECT_EQ(ownLines(log.messages()),
            (std::vector<std::string>{
                "No landmarks, rebuilding", "Landmark: new best rating of 5 agent #0", "build landmarks: up to 0",
                "Landmark: new best rating of 7 agent #2",
                "landmarks: rebuilt from \"agents\", up to the best rating 7; the rebuilt landmarks hold no genome, as "
                "the records of \"agents\" hold none (a landmark agent's genome is now read from \"genomes\", and is "
                "lost where \"genomes\" no longer holds it)"}));
  onCache(tmp.path(), [&](PopulationCache& cache) {
    // Rebuilt landmarks hold the agent record as stored: the empty genome.
    EXPECT_EQ(getLandmarks(cache), (std::map<std::int32_t, Agent>{{0, withoutGenome(livingAgent(0, 5))},
                                                                  {2, withoutGenome(livingAgent(2, 7))}}));
    // This is a later opening that finds landmark records, so the 7 has to come from what the
    // first opening stored.
    EXPECT_EQ(cache.bestRating, 7);
  });
}

TEST(RebuildLandmarks, LeavesAnIndexWithARecordAlone) {
  TempDir tmp;
  // Agent 1's rating of 30 is the telltale: a rebuild would make it a landmark and return 30 as
  // the best rating.
  storeRatedAgents(tmp.path(), {5, 30});
  // A best rating lowered by hand below the landmark's (one above it would
  // be refused at opening: the landmarks would be older than "meta").
  onDatabase(tmp.path(), [&](PopulationDatabase& db) {
    rawPut(kLandmarks, 0, livingAgent(0, 9), db);
    rawPut(kMeta, std::string("bestRating"), std::int32_t{4}, db);
  });
  VerboseCapture log;
  // The expected 4 is the value in "meta", not the landmark's 9 nor the agents' 30, so the opening
  // neither recomputed nor corrected it.
  EXPECT_EQ(withPopDBCache(mkStdDBSpec(tmp.path()), [](PopulationCache& c) { return c.bestRating; }), 4);
  EXPECT_TRUE(ownLines(log.messages()).empty());
}

TEST(RebuildLandmarks, NegativeRatingsNeverBecomeLandmarks) {
  TempDir tmp;
  storeRatedAgents(tmp.path(), {-3, -1});
  // The rebuild starts at -1 and asks for strictly more: -3 is below it and -1 only equals it, so
  // the best stays -1 and no landmark is written.
  EXPECT_EQ(withPopDBCache(mkStdDBSpec(tmp.path()), [](PopulationCache& c) { return c.bestRating; }), -1);
  onCache(tmp.path(), [&](PopulationCache& cache) { EXPECT_TRUE(getLandmarks(cache).empty()); });
}

// What an opening that rebuilds "landmarks" says on standard error: that
// landmarks were there ("meta" holds a best rating above 0, raised only
// together with a landmark), and that the rebuilt ones hold no genome. The
// rebuild's best rating replaces the one "meta" held (-1 when no agent is
// rated 0 or more), and the next opening says nothing.
TEST(RebuildLandmarks, TheOpeningSaysWhatTheRebuildLost) {
  // "DIR" stands for the directory.
  auto lost = [](int best, const char* is = "missing") {
    return "DIR: \"landmarks\" is " + std::string(is) + ", yet \"meta\" says the best rating is " + std::to_string(best) +
           ": the landmarks are lost, and are rebuilt from \"agents\" (the rebuilt landmarks hold no genome, as "
           "the records of \"agents\" hold none)";
  };
  auto rebuilt = [](int best) {
    return "landmarks: rebuilt from \"agents\", up to the best rating " + std::to_string(best) +
           "; the rebuilt landmarks hold no genome, as the records of \"agents\" hold none (a landmark agent's "
           "genome is now read from \"genomes\", and is lost where \"genomes\" no longer holds it)";
  };
  // A "lost" line needs a "meta" rating above 0, and a "rebuilt" line needs at least one landmark
  // found. With ratings {0, 0} and 0 in "meta" nothing counts as lost, yet agent 0 beats -1, so
  // only rebuilt(0) is said.
  const struct {
    const char* what;
    std::vector<std::int32_t> ratings;
    // When unset, no "bestRating" record is written, which is a different state from a stored 0.
    std::optional<std::int32_t> metaBest;
    std::vector<std::string> said;
    // "landmarks" is there, holding no record (else it is missing).
    bool emptied = false;
  } cases[] = {
      {"landmarks lost", {5, 3, 7}, 7, {lost(7), rebuilt(7)}},
      {"landmarks emptied", {5, 3, 7}, 7, {lost(7, "empty"), rebuilt(7)}, true},
      {"a best rating below the agents'", {5, 3, 7}, 2, {lost(2), rebuilt(7)}},
      {"no best rating in meta", {5, 3, 7}, std::nullopt, {rebuilt(7)}},
      {"a best rating of 0", {0, 0}, 0, {rebuilt(0)}},
      {"no agent rated 0 or more", {-3, -1}, 4, {lost(4)}},
      {"no agents", {}, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    storeRatedAgents(tmp.path(), c.ratings);
    if (c.metaBest)
      onDatabase(tmp.path(), [&](PopulationDatabase& db) { rawPut(kMeta, std::string("bestRating"), *c.metaBest, db); });
    // Reading the cell opens the database and so creates it without a record, which turns the
    // expected wording from "missing" to "empty".
    if (c.emptied) onDatabase(tmp.path(), [&](PopulationDatabase& db) { (void)readDVar(db.landmarkDB); });
    std::vector<std::string> said = c.said;
    // The directory is known only once TempDir has made it, so the three letters of the
    // placeholder are swapped for the path here, on a copy because the cases are const.
    for (std::string& line : said)
      if (line.starts_with("DIR")) line.replace(0, 3, tmp.path());
    // With ratings {-3, -1} and 4 in "meta", the first opening reports the loss and stores -1. The
    // second finds the landmarks still empty, but -1 is not above 0, so it stays silent.
    for (int opening = 0; opening < 2; ++opening) {
      // LogCapture does not receive the "Landmark: new best rating" lines that VerboseCapture
      // records, so the list is compared whole, without ownLines.
      LogCapture log;
      withPopDBCache(mkStdDBSpec(tmp.path()), [](PopulationCache&) {});
      EXPECT_EQ(log.messages(), opening == 0 ? said : std::vector<std::string>{}) << "opening " << opening;
    }
  }
}

// Both rebuilds walk the whole of "agents": they say how far they got, now
// and then (on a clock that moves on a second at every reading, so that a
// line is due at every fifth).
TEST(IndexRebuilds, SayHowFarTheyGot) {
  TempDir tmp;
  onDatabase(tmp.path(), [&](PopulationDatabase& db) {
    // A rating of -1 does not beat the starting -1, so no agent becomes a landmark and no
    // "rebuilt" line mixes with the progress lines.
    for (std::int32_t id = 1; id <= 12; ++id) rawPut(kAgents, id, withoutGenome(livingAgent(id, -1)), db);
    handOutUpTo(12, db);
    // A current time of 4 means generations 0 to 3 are to be built, the 4 in the last expected
    // line.
    rawPut(kMeta, std::string("currentTime"), std::int32_t{4}, db);
    rawPut(kSeeds, std::int32_t{4}, WordList{1, 2, 3, 4, 5, 6, 7, 8}, db);
  });
  int readings = 0;
  // Each reading is a second later than the one before. Over 12 agents, lines fall due at 5 and
  // 10; for the generations, agents 11 and 12 and the first three stored steps make up the next
  // five, hence "3 of 4".
  ScopedProgressClock clock([&] { return ProgressClock::time_point{} + std::chrono::seconds(readings++); });
  LogCapture log;
  withPopDBCache(mkStdDBSpec(tmp.path()), [](PopulationCache&) {});
  EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                "Rebuilding \"landmarks\" from \"agents\": read up to agent 5 of 12",
                                "Rebuilding \"landmarks\" from \"agents\": read up to agent 10 of 12",
                                "Rebuilding \"generations\" from \"agents\": read up to agent 5 of 12",
                                "Rebuilding \"generations\" from \"agents\": read up to agent 10 of 12",
                                "Rebuilding \"generations\": 3 of 4 generations stored",
                            }));
}

struct GenerationCase {
  const char* name;
  // Must not be empty and must be in identifier order, since the last element supplies the highest
  // identifier handed out.
  std::vector<Agent> agents;
  std::int32_t currentTime;
  // Its length is also the first step expected to have no record, which in these cases equals
  // currentTime.
  std::vector<IdentifierList> generations;  // for steps 0, 1, ...; none beyond
};

// A life includes its first step and excludes its last: deadAgent(1, 0, 0, 2) is listed at steps 0
// and 1 but not at 2, and a life from 3 to 3 at none. Birth order need not follow identifiers:
// agent 3, born at 1, comes after agent 2, born at 2, and must still appear in step 1.
TEST(BuildGenerations, EveryStepBelowTheCurrentTimeListsTheAgentsAliveThen) {
  const GenerationCase cases[] = {
      {"a death in every step",
       {deadAgent(0, 0, 0, 1), livingAgent(1, 0, 0), livingAgent(2, 0, 1)},
       2,
       {{0, 1}, {1, 2}}},
      {"a step without deaths does not end the index",
       {deadAgent(0, 0, 0, 2), livingAgent(1, 0, 0), livingAgent(2, 0, 1)},
       3,
       {{0, 1}, {0, 1, 2}, {1, 2}}},
      {"a survivor appears once", {deadAgent(0, 0, 0, 1), livingAgent(1, 0, 0)}, 2, {{0, 1}, {1}}},
      {"a later-born record does not hide an earlier-born one",
       {deadAgent(0, 0, 0, 1), deadAgent(1, 0, 0, 2), livingAgent(2, 0, 2), livingAgent(3, 0, 1)},
       3,
       {{0, 1}, {1, 3}, {2, 3}}},
      {"nobody alive at 0", {livingAgent(0, 0, 1)}, 2, {{}, {0}}},
      {"lived from 3 to 3 is alive at no step", {deadAgent(0, 0, 3, 3), livingAgent(1, 0, 2)}, 4,
       {{}, {}, {1}, {1}}},
      {"time 0 writes nothing", {livingAgent(0, 0, 0)}, 0, {}},
  };
  for (const GenerationCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    onDatabase(tmp.path(), [&](PopulationDatabase& db) {
      for (const Agent& a : c.agents) rawPut(kAgents, a.identifier, withoutGenome(a), db);
      handOutUpTo(c.agents.back().identifier, db);  // the agents come in identifier order
      // One landmark record is enough to keep the landmark rebuild out of this opening.
      rawPut(kLandmarks, 0, livingAgent(0, 0), db);
      rawPut(kMeta, std::string("currentTime"), c.currentTime, db);
      rawPut(kSeeds, c.currentTime, WordList{1, 2, 3, 4, 5, 6, 7, 8}, db);
    });
    // The body is empty because the opening itself builds the generations; the records are then
    // read back through onDatabase.
    withPopDBCache(mkStdDBSpec(tmp.path()), [](PopulationCache&) {});
    onDatabase(tmp.path(), [&](PopulationDatabase& db) {
      for (std::size_t t = 0; t < c.generations.size(); ++t)
        EXPECT_EQ(rawGet<IdentifierList>(kGenerations, static_cast<std::int32_t>(t), db), c.generations[t])
            << "step " << t;
      // The current step has no record yet; nextTime writes it when that step is left. For time 0
      // this is the sole check, that not even step 0 was stored.
      EXPECT_FALSE(rawGet<IdentifierList>(kGenerations, static_cast<std::int32_t>(c.generations.size()), db));
    });
  }
}

TEST(BuildGenerations, LogsItsProgressAndWritesNothingForNoAgents) {
  TempDir tmp;
  onDatabase(tmp.path(), [&](PopulationDatabase& db) {
    for (const Agent& a : {deadAgent(0, 0, 0, 1), livingAgent(1, 0, 0), livingAgent(2, 0, 1)})
      rawPut(kAgents, a.identifier, withoutGenome(a), db);
    handOutUpTo(2, db);
    rawPut(kLandmarks, 0, livingAgent(0, 0), db);
    rawPut(kMeta, std::string("currentTime"), std::int32_t{2}, db);
    rawPut(kSeeds, std::int32_t{2}, WordList{1, 2, 3, 4, 5, 6, 7, 8}, db);
  });
  {
    VerboseCapture log(spdlog::level::debug);
    withPopDBCache(mkStdDBSpec(tmp.path()), [](PopulationCache&) {});
    // Time 2 gives two steps. The "length 2" reported for time 0 counts agents 0 and 1, as agent 2
    // is born at 1.
    EXPECT_EQ(ownLines(log.messages()),
              (std::vector<std::string>{"No generations, rebuilding", "buildGenerations 1",
                                        "build generations: up to time 0 of length 2", "buildGenerations 2"}));
  }
  TempDir empty;
  // There are no agents here, just a landmark that keeps the landmark rebuild and its messages
  // away.
  onDatabase(empty.path(), [&](PopulationDatabase& db) { rawPut(kLandmarks, 0, livingAgent(0, 0), db); });
  // With no agents nothing is stored, so the index is still empty at the second opening and the
  // rebuild is announced again. An empty generation record written by the first would silence the
  // second.
  for (int opening = 0; opening < 2; ++opening) {
    VerboseCapture log(spdlog::level::debug);
    withPopDBCache(mkStdDBSpec(empty.path()), [](PopulationCache&) {});
    EXPECT_EQ(ownLines(log.messages()), std::vector<std::string>{"No generations, rebuilding"});
  }
}

}  // namespace
}  // namespace kestrova
