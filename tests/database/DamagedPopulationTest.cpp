// Opening a stored population whose files disagree: refused with an error
// naming the file, before anything is written.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>

#include "database/AgentStore.h"
#include "database/DbDump.h"
#include "database/LogDamage.h"
#include "database/PageDamage.h"
#include "database/PopulationIndexes.h"
#include "database/PopulationQueries.h"
#include "database/PopulationTestUtil.h"
#include "database/TempDir.h"
#include "TestSupport.h"
#include "support/Error.h"

namespace kestrova {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Living agents 1, 2 and 3, each a landmark, and the meta keys, at time 0.
void storeFoundersIn(PopulationCache& cache) {
  LivingAgents living;
  for (std::int32_t id : {1, 2, 3}) {
    storeAgent(livingAgent(id, 10 * id), cache);
    updateLandmarks(livingAgent(id, 10 * id), cache);
    living.emplace(id, livingAgent(id, 10 * id));
  }
  writeDVar(*cache.cachedLivingAgents, living);
  cache.cachedCurrentIdentifier = 3;
}

// The founders before any generation ran.
void storeFounders(const std::string& dir) { onCache(dir, storeFoundersIn); }

// The founders, generation 0, and time 1 with its seed.
void storePopulation(const std::string& dir) {
  onCache(dir, [](PopulationCache& cache) {
    storeFoundersIn(cache);
    nextTime(cache);
  });
}

// Every agent dead: meta lists none as living, but has handed out 3
// identifiers.
void storeDeadPopulation(const std::string& dir) {
  onCache(dir, [](PopulationCache& cache) {
    for (std::int32_t id : {1, 2, 3}) storeAgent(deadAgent(id, 10 * id, 0, 1), cache);
    cache.cachedCurrentIdentifier = 3;
    nextTime(cache);
  });
}

// Every record of the selected databases deleted, in one opening.
void emptyDatabases(const std::string& dir, std::initializer_list<DbSelector> selectors) {
  onDatabase(dir, [&](PopulationDatabase& db) {
    for (DbSelector selector : selectors)
      withCursor(db, selector, nullptr, [](Cursor& c) {
        while (hopCursorToFirst_(c)) deleteAtCursor(c);
      });
  });
}

void emptyDatabase(const std::string& dir, DbSelector selector) { emptyDatabases(dir, {selector}); }

void dropMetaKey(const std::string& dir, const char* key) {
  onDatabase(dir, [&](PopulationDatabase& db) { dbDeleteKey(std::string(key), readDVar(db.metaDB), nullptr); });
}

// Which database files exist, and their records.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const char* f : kDatabaseFiles)
    if (fs::exists(dir + "/" + f)) files[f] = dumpRecords(dir + "/" + f);
  return files;
}

struct Damage {
  const char* what;
  std::function<void(const std::string&)> apply;
  const char* complaint;  // what the error says after the directory
  void (*store)(const std::string&) = storePopulation;
};

TEST(DamagedPopulation, IsRefusedNamingTheFileAndLeftAsItIs) {
  const Damage cases[] = {
      {"meta emptied", [](const std::string& d) { emptyDatabase(d, kMeta); },
       "\"meta\" is empty while \"agents\" holds agents"},
      {"meta removed", [](const std::string& d) { fs::remove(d + "/meta"); },
       "\"meta\" is missing while \"agents\" holds agents"},
      // Never founded anew over the records of the other files.
      {"meta and agents emptied", [](const std::string& d) { emptyDatabases(d, {kMeta, kAgents}); },
       "\"meta\" is empty while \"genomes\", \"randomSeeds\", \"landmarks\" and \"generations\" hold records"},
      {"meta removed, only generations holding records",
       [](const std::string& d) {
         emptyDatabases(d, {kAgents, kGenomes, kSeeds, kLandmarks});
         fs::remove(d + "/meta");
       },
       "\"meta\" is missing while \"generations\" holds records"},
      {"no nextIdentifier", [](const std::string& d) { dropMetaKey(d, "nextIdentifier"); },
       "\"meta\" lacks the key \"nextIdentifier\""},
      {"no currentTime", [](const std::string& d) { dropMetaKey(d, "currentTime"); },
       "\"meta\" lacks the key \"currentTime\""},
      {"no currentlyAlive", [](const std::string& d) { dropMetaKey(d, "currentlyAlive"); },
       "\"meta\" lacks the key \"currentlyAlive\""},
      {"no keepDead", [](const std::string& d) { dropMetaKey(d, "keepDead"); }, "\"meta\" lacks the key \"keepDead\""},
      {"agents removed", [](const std::string& d) { fs::remove(d + "/agents"); },
       "\"agents\" is missing while \"meta\" counts agents"},
      {"agents emptied", [](const std::string& d) { emptyDatabase(d, kAgents); },
       "\"agents\" is empty while \"meta\" counts agents"},
      {"genomes removed", [](const std::string& d) { fs::remove(d + "/genomes"); },
       "\"genomes\" is missing while \"meta\" lists living agents"},
      {"genomes emptied", [](const std::string& d) { emptyDatabase(d, kGenomes); },
       "\"genomes\" is empty while \"meta\" lists living agents"},
      {"agents removed, all dead", [](const std::string& d) { fs::remove(d + "/agents"); },
       "\"agents\" is missing while \"meta\" counts agents", storeDeadPopulation},
      {"agents emptied, all dead", [](const std::string& d) { emptyDatabase(d, kAgents); },
       "\"agents\" is empty while \"meta\" counts agents", storeDeadPopulation},
  };
  for (const Damage& c : cases) {
    TempDir tmp;
    const std::string dir = tmp / "pop";
    c.store(dir);
    c.apply(dir);
    const auto before = snapshot(dir);
    try {
      withPopDBCache(mkStdDBSpec(dir), [](PopulationCache&) {});
      ADD_FAILURE() << c.what << ": opened";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), dir + ": the population is damaged: " +
                                           c.complaint + "; it is left as it is")
          << c.what;
    }
    EXPECT_EQ(snapshot(dir), before) << c.what;
  }
}

// A living agent must have its agent record and its genome, and they must
// decode: otherwise the opening fails naming the file and the record, and
// nothing is written (not even the seed of a population that lacks one, as
// one that has not run a generation may).
TEST(DamagedPopulation, ALivingAgentWithoutItsRecordsIsRefusedNamingTheRecord) {
  auto drop = [](DbSelector selector) {
    return [selector](const std::string& d) {
      onDatabase(d, [&](PopulationDatabase& db) { dbDeleteKey(std::int32_t{2}, readDVar(db.*selector), nullptr); });
    };
  };
  const struct {
    const char* what;
    std::function<void(const std::string&)> apply;
    std::string error;
  } cases[] = {
      {"agent record deleted", drop(kAgents), "agents: record 2: missing, yet \"meta\" lists the agent as living"},
      {"genome deleted", drop(kGenomes), "genomes: record 2: missing, yet \"meta\" lists the agent as living"},
      {"agent record undecodable",
       [](const std::string& d) {
         onDatabase(d, [](PopulationDatabase& db) {
           dbPutBytes(readDVar(db.agentDB), nullptr, encodeToDB(std::int32_t{2}), Bytes{1, 2, 3});
         });
       },
       "agents: record 2: too few bytes. Failed reading at byte position 8"},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    const std::string dir = tmp / "pop";
    storeFounders(dir);
    fs::remove(dir + "/randomSeeds");
    c.apply(dir);
    const auto before = snapshot(dir);
    EXPECT_EQ(testsupport::errorOf([&] { withPopDBCache(mkStdDBSpec(dir), [](PopulationCache&) {}); }), c.error)
        << c.what;
    EXPECT_EQ(snapshot(dir), before) << c.what;
  }
}

// Damage met inside a unit of work (after the opening): the unit fails with
// the record named, and nothing of it is committed.
TEST(DamagedPopulation, AUnitThatMeetsAnUndecodableRecordCommitsNothing) {
  TempDir tmp;
  const std::string dir = tmp / "pop";
  storePopulation(dir);
  onCache(dir, [](PopulationCache& cache) {
    const LivingAgents living = getLivingAgents(cache);
    // Landmark 2 spoilt: ending the lives of 1, 2 and 3 meets it second.
    dbPutBytes(dbHandle(kLandmarks, cache), nullptr, encodeToDB(std::int32_t{2}), Bytes{9});
    std::vector<Agent> agents;
    for (const auto& [id, agent] : living) agents.push_back(agent);
    EXPECT_EQ(testsupport::errorOf([&] {
                withUnit(cache, [&](PopulationCache& unit) {
                  nextTime(unit);
                  endLifespans(agents, unit);
                });
              }),
              "landmarks: record 2: too few bytes. Failed reading at byte position 8");
    EXPECT_TRUE(rawGet<Agent>(kAgents, 1, cache)->lifespan.isAlive());
    EXPECT_EQ(cache.cachedCurrentTime, 1);
    EXPECT_EQ(rawGet<std::int32_t>(kMeta, std::string("currentTime"), cache), 1);
  });
}

// A meta value that does not decode names its key.
TEST(DamagedPopulation, AnUndecodableMetaValueNamesItsKey) {
  TempDir tmp;
  const std::string dir = tmp / "pop";
  storePopulation(dir);
  onDatabase(dir, [](PopulationDatabase& db) {
    dbPutBytes(readDVar(db.metaDB), nullptr, encodeToDB(std::string("currentTime")), Bytes{0, 1});
  });
  EXPECT_EQ(testsupport::errorOf([&] { withPopDBCache(mkStdDBSpec(dir), [](PopulationCache&) {}); }),
            "meta: record \"currentTime\": too few bytes. Failed reading at byte position 8");
}

// The indexes are rebuilt, the seeds of a population that has not run a
// generation drawn anew, and a missing best rating has its default: such a
// population opens with its agents.
TEST(DamagedPopulation, RebuildableDatabasesAndTheBestRatingMayBeMissing) {
  const Damage cases[] = {
      {"landmarks removed", [](const std::string& d) { fs::remove(d + "/landmarks"); }, ""},
      {"generations removed", [](const std::string& d) { fs::remove(d + "/generations"); }, ""},
      {"randomSeeds removed before a generation", [](const std::string& d) { fs::remove(d + "/randomSeeds"); }, "",
       storeFounders},
      {"no bestRating", [](const std::string& d) { dropMetaKey(d, "bestRating"); }, ""},
  };
  for (const Damage& c : cases) {
    TempDir tmp;
    const std::string dir = tmp / "pop";
    c.store(dir);
    c.apply(dir);
    const LivingAgents living =
        withPopDBCache(mkStdDBSpec(dir), [](PopulationCache& cache) { return getLivingAgents(cache); });
    EXPECT_EQ(living.size(), 3u) << c.what;
    EXPECT_EQ(living.at(2), livingAgent(2, 20)) << c.what;
  }
}

// The bytes of every database file that is present.
std::map<std::string, std::string> databaseFiles(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const char* f : kDatabaseFiles)
    if (fs::exists(dir + "/" + f)) files[f] = readFile(dir + "/" + f);
  return files;
}

// The founders, at time 5: generations 0 to 4, seeds 0 to 5.
void storePopulationAtTime5(const std::string& dir) {
  storePopulation(dir);
  onCache(dir, [](PopulationCache& cache) {
    for (int t = 1; t < 5; ++t) nextTime(cache);
  });
}

// The opening refuses naming the file, before it marks the population open:
// every database file and the marker stay as they were.
void expectRefused(const std::string& dir, const std::string& prefix, const std::string& suffix = "") {
  const auto before = databaseFiles(dir);
  const std::string marker = readFile(dir + "/DoNotIndex");
  ASSERT_EQ(markerState(dir), "closed\n");
  const std::string error = testsupport::errorOf([&] { withPopDBCache(mkStdDBSpec(dir), [](PopulationCache&) {}); });
  EXPECT_EQ(error.substr(0, prefix.size()), prefix) << error;
  EXPECT_TRUE(error.ends_with(suffix)) << error;
  EXPECT_TRUE(databaseFiles(dir) == before) << "a file changed";
  EXPECT_EQ(readFile(dir + "/DoNotIndex"), marker);
}

// A way of damaging a stored population, and the error its opening refuses
// it with: what the error starts with, and ends with.
struct Refusal {
  const char* what;
  std::function<void(const std::string&)> apply;
  std::string error;
  std::string suffix = "";
};

// Each case, applied to a population stored by `store`, is refused as
// `expectRefused` says.
void expectEachRefused(const std::vector<Refusal>& cases, void (*store)(const std::string&)) {
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string dir = tmp / "pop";
    store(dir);
    c.apply(dir);
    expectRefused(dir, c.error, c.suffix);
  }
}

// Each file must hold what its name says (its first and last records decode
// as that file's records), and a population that has run a generation must
// have the seed of its current time: otherwise the opening refuses naming
// the file, and every file stays as it was.
TEST(DamagedPopulation, FilesThatDoNotFitTheirNamesAreRefused) {
  testsupport::Watchdog watchdog(std::chrono::seconds(120));
  const std::string tail = ", and is left as it is";
  const std::string noSeed =
      "randomSeeds: record 5: missing, yet \"meta\" says the population is at time 5 (an older \"randomSeeds\" or a "
      "later \"meta\"? restore both from a copy of the population): the two files do not fit each other, and are "
      "left as they are";
  expectEachRefused({
      // The copies below carry file ids of their own, as files of another
      // population do. With the ids recorded, the id tells them (so does the
      // log, in a population from before: FileIdCheckTest.cpp); in a
      // population from before that came without its log, the records do. A
      // copy within the population is refused for its id (below).
      {"landmarks over randomSeeds, ids recorded",
       [](const std::string& d) { copyOverWithItsOwnId(d, "landmarks", "randomSeeds"); },
       "randomSeeds: the file does not carry the Berkeley DB file id \"DoNotIndex\" records for it: it belongs to "
       "another population, or was rebuilt; restore it from a copy of this population, and it is left as it is"},
      // Landmarks 1 to 3 read as lists of words, a count and as many words:
      // they decode, but the seed of time 5 is not there.
      {"landmarks over randomSeeds", copiedOverFromBefore("landmarks", "randomSeeds"), noSeed},
      // A seed's 40 bytes are too few for an agent; the reason depends on the
      // seed's words.
      {"randomSeeds over landmarks", copiedOverFromBefore("randomSeeds", "landmarks"), "landmarks: record 0: ",
       ": the file does not hold landmark agents" + tail},
      // "keepDead" (the first key) holds one byte, no list.
      {"meta over generations", copiedOverFromBefore("meta", "generations"),
       "generations: record \"keepDead\": too few bytes. Failed reading at byte position 8: the file does not "
       "hold generations" + tail},
      {"generations over randomSeeds", copiedOverFromBefore("generations", "randomSeeds"), noSeed},
      {"genomes over agents", copiedOverFromBefore("genomes", "agents"), "agents: record 1: ",
       ": the file does not hold agents" + tail},
      // A copy keeps its original's file id: found before any record is read.
      {"landmarks over agents, within the population", [](const std::string& d) { copyOver(d, "landmarks", "agents"); },
       "agents and landmarks carry the same Berkeley DB file id: one of them was copied from the other, so one does "
       "not hold what its name says; restore it from a copy of the population, and both are left as they are"},
      {"meta over generations, within the population", [](const std::string& d) { copyOver(d, "meta", "generations"); },
       "meta and generations carry the same Berkeley DB file id: "},
      {"randomSeeds removed", [](const std::string& d) { fs::remove(d + "/randomSeeds"); }, noSeed},
      {"the seed of the current time deleted",
       [](const std::string& d) {
         onDatabase(d, [](PopulationDatabase& db) { dbDeleteKey(std::int32_t{5}, readDVar(db.randomSeedDB), nullptr); });
       },
       noSeed},
  }, storePopulationAtTime5);
}

// The last record of each file is looked at as well as the first: here only
// the last does not decode as a record of its file.
TEST(DamagedPopulation, ALastRecordThatDoesNotFitIsRefused) {
  testsupport::Watchdog watchdog(std::chrono::seconds(120));
  const std::string tail = ", and is left as it is";
  auto spoil = [](DbSelector selector, std::int32_t key) {
    return [selector, key](const std::string& d) {
      onDatabase(d, [&](PopulationDatabase& db) {
        dbPutBytes(readDVar(db.*selector), nullptr, encodeToDB(key), Bytes{1, 2, 3});
      });
    };
  };
  const std::string tooFew = "too few bytes. Failed reading at byte position 8: the file does not hold ";
  expectEachRefused({
      {"agents", spoil(kAgents, 3), "agents: record 3: " + tooFew + "agents" + tail},
      {"genomes", spoil(kGenomes, 3), "genomes: record 3: " + tooFew + "genomes" + tail},
      {"randomSeeds", spoil(kSeeds, 5), "randomSeeds: record 5: " + tooFew + "random seeds" + tail},
      {"landmarks", spoil(kLandmarks, 3), "landmarks: record 3: " + tooFew + "landmark agents" + tail},
      {"generations", spoil(kGenerations, 4), "generations: record 4: " + tooFew + "generations" + tail},
      // Nine bytes 0xFF: after every name, and no text.
      {"meta",
       [](const std::string& d) {
         onDatabase(d, [](PopulationDatabase& db) { dbPutBytes(readDVar(db.metaDB), nullptr, Bytes(9, 0xFF), Bytes{1}); });
       },
       "meta: record ", ": the file does not hold meta keys" + tail},
  }, storePopulationAtTime5);
}

// The seed is looked for from the first generation on, by the look at the
// files before anything is written: files that came without their log are
// refused before their log positions are cleared (the cache build, which
// would find the seed missing too, comes after that).
TEST(DamagedPopulation, APopulationAtTime1WithoutItsSeedIsRefused) {
  for (bool withLog : {true, false}) {
    SCOPED_TRACE(withLog ? "with its log" : "without its log");
    TempDir tmp;
    const std::string dir = tmp / "pop";
    storePopulation(dir);
    onDatabase(dir, [](PopulationDatabase& db) { dbDeleteKey(std::int32_t{1}, readDVar(db.randomSeedDB), nullptr); });
    if (!withLog) removeLogs(dir);
    expectRefused(dir, "randomSeeds: record 1: missing, yet \"meta\" says the population is at time 1");
  }
}

// No file goes on beyond what "meta" says the population has come to: the
// identifiers it has handed out (1 to 3: "nextIdentifier" holds the last)
// and its time (5).
TEST(DamagedPopulation, FilesThatEndLaterThanMetaSaysAreRefused) {
  testsupport::Watchdog watchdog(std::chrono::seconds(120));
  const std::string tail = ": the two files do not fit each other, and are left as they are";
  auto put = [](auto write) {
    return [write](const std::string& d) { onDatabase(d, write); };
  };
  auto notHandedOut = [&](const char* file, std::int32_t id, std::int32_t last) {
    return std::string(file) + ": record " + std::to_string(id) + ": after the last identifier \"meta\" has " +
           "handed out (" + std::to_string(last) + ")" + tail;
  };
  auto afterTime = [&](const char* file, std::int32_t key, std::int32_t time) {
    return std::string(file) + ": record " + std::to_string(key) + ": after the time \"meta\" says the " +
           "population is at (" + std::to_string(time) + ")" + tail;
  };
  expectEachRefused({
      {"an agent not handed out",
       put([](PopulationDatabase& db) { rawPut(kAgents, 4, deadAgent(4, 1, 0, 1), db); }), notHandedOut("agents", 4, 3)},
      {"a genome not handed out", put([](PopulationDatabase& db) { rawPut(kGenomes, 9, genomeFor(9), db); }),
       notHandedOut("genomes", 9, 3)},
      {"a landmark not handed out",
       put([](PopulationDatabase& db) { rawPut(kLandmarks, 7, livingAgent(7, 99), db); }),
       notHandedOut("landmarks", 7, 3)},
      // An older "meta" put back: it had handed out fewer identifiers.
      {"nextIdentifier behind the agents",
       put([](PopulationDatabase& db) { rawPut(kMeta, std::string("nextIdentifier"), std::int32_t{2}, db); }),
       notHandedOut("agents", 3, 2)},
      {"a seed after the current time",
       put([](PopulationDatabase& db) { rawPut(kSeeds, 6, WordList(8, 1u), db); }), afterTime("randomSeeds", 6, 5)},
      {"a generation after the current time",
       put([](PopulationDatabase& db) { rawPut(kGenerations, 6, IdentifierList{1}, db); }),
       afterTime("generations", 6, 5)},
      {"currentTime behind the seeds",
       put([](PopulationDatabase& db) { rawPut(kMeta, std::string("currentTime"), std::int32_t{3}, db); }),
       afterTime("randomSeeds", 5, 3)},
      // A negative key sorts after every other: the file's last record.
      {"an agent with a negative identifier",
       put([](PopulationDatabase& db) { rawPut(kAgents, -1, deadAgent(-1, 1, 0, 1), db); }),
       notHandedOut("agents", -1, 3)},
      {"a seed of a negative time", put([](PopulationDatabase& db) { rawPut(kSeeds, -1, WordList(8, 1u), db); }),
       afterTime("randomSeeds", -1, 5)},
      // A generation is written as the time moves on from it.
      {"a generation of the current time",
       put([](PopulationDatabase& db) { rawPut(kGenerations, 5, IdentifierList{1, 2, 3}, db); }),
       "generations: record 5: the time \"meta\" says the population is at, which has no generation yet" + tail},
  }, storePopulationAtTime5);
}

// The founders at time 5, agent 1 dead since time `death`: generations 0
// to `death` - 1 list 1, 2 and 3; the later ones 2 and 3.
template <int death>
void storePopulationWithADeathAt(const std::string& dir) {
  storePopulation(dir);
  onCache(dir, [](PopulationCache& cache) {
    for (int t = 1; t < death; ++t) nextTime(cache);
    endLifespan(livingAgent(1, 10), cache);
    writeDVar(*cache.cachedLivingAgents, LivingAgents{{2, livingAgent(2, 20)}, {3, livingAgent(3, 30)}});
    for (int t = death; t < 5; ++t) nextTime(cache);
  });
}

// Where the store's own writes fix a file's end, a copy of the file from
// earlier in the population's life ends before it, and is refused naming
// the file; every file stays as it was.
TEST(DamagedPopulation, FilesThatEndEarlierThanTheStoreFixesAreRefused) {
  const std::string tail = " (a file older than the population? restore it from a copy of the population): the two "
                           "files do not fit each other, and are left as they are";
  // "generations" may be removed instead: it is rebuilt as it was.
  const std::string generationsTail = " (a file older than the population? restore it from a copy of the population, "
                                      "or remove it (an index, which the builder rebuilds from the other files)): the "
                                      "two files do not fit each other, and are left as they are";
  auto dropGenerationsFrom = [](std::int32_t first) {
    return [first](const std::string& d) {
      onDatabase(d, [&](PopulationDatabase& db) {
        for (std::int32_t t = first; t < 5; ++t) dbDeleteKey(t, readDVar(db.generationDB), nullptr);
      });
    };
  };
  expectEachRefused({
      // Agent 1, of generation 2, died at time 3: a rebuild would have gone on.
      {"generations up to time 2", dropGenerationsFrom(3),
       "generations: record 2: the last generation, yet \"meta\" says the population is at time 5" + generationsTail},
      // Genome 3 was stored with its agent.
      {"agents without the last agent",
       [](const std::string& d) {
         onDatabase(d, [](PopulationDatabase& db) { dbDeleteKey(std::int32_t{3}, readDVar(db.agentDB), nullptr); });
       },
       "agents: record 2: the last agent, yet \"genomes\" holds a genome after it (record 3; a file older than the "
       "population?): the two files do not fit each other, and are left as they are"},
      // The best rating rose with landmark 3, rated 30.
      {"landmarks without the last landmark",
       [](const std::string& d) {
         onDatabase(d, [](PopulationDatabase& db) { dbDeleteKey(std::int32_t{3}, readDVar(db.landmarkDB), nullptr); });
       },
       "landmarks: record 2: the last landmark, rated 20, yet \"meta\" says the best rating is 30" + tail},
      // One above the last landmark's rating: no landmark set it.
      {"a best rating one above the last landmark's",
       [](const std::string& d) {
         onDatabase(d, [](PopulationDatabase& db) { rawPut(kMeta, std::string("bestRating"), std::int32_t{31}, db); });
       },
       "landmarks: record 3: the last landmark, rated 30, yet \"meta\" says the best rating is 31" + tail},
  }, storePopulationWithADeathAt<3>);
  // Agent 1, of generation 3, died at time 4: the last generation before
  // the current time is the one missing.
  expectEachRefused({
      {"generations one generation short", dropGenerationsFrom(4),
       "generations: record 3: the last generation, yet \"meta\" says the population is at time 5" + generationsTail},
  }, storePopulationWithADeathAt<4>);
}

// A population as the system leaves it ends where "meta" says: its newest
// agent, its generation and its seed open; so do the ends that the store
// leaves otherwise, opened twice.
TEST(DamagedPopulation, FilesEndingWhereMetaSaysOpen) {
  const struct {
    const char* what;
    std::function<void(const std::string&)> apply;
    void (*store)(const std::string&) = storePopulationAtTime5;
    std::size_t living = 3;
  } cases[] = {
      {"as stored", [](const std::string&) {}},
      // Generation 3's agents all lived on to time 4: a rebuild stops there.
      {"generations up to where a rebuild stops",
       [](const std::string& d) {
         onDatabase(d, [](PopulationDatabase& db) { dbDeleteKey(std::int32_t{4}, readDVar(db.generationDB), nullptr); });
       }},
      // Generation 2's agents all lived on to time 3 (agent 1 died at time
      // 4, after it): a rebuild stops there too.
      {"generations up to where a rebuild stops, a death one time later",
       [](const std::string& d) {
         onDatabase(d, [](PopulationDatabase& db) {
           for (std::int32_t t : {3, 4}) dbDeleteKey(t, readDVar(db.generationDB), nullptr);
         });
       },
       storePopulationWithADeathAt<4>, 2},
      // Rebuilt at opening, every time below the current one.
      {"generations emptied", [](const std::string& d) { emptyDatabase(d, kGenerations); }},
      {"the best rating lowered by hand",
       [](const std::string& d) {
         onDatabase(d, [](PopulationDatabase& db) { rawPut(kMeta, std::string("bestRating"), std::int32_t{5}, db); });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string dir = tmp / "pop";
    c.store(dir);
    c.apply(dir);
    EXPECT_EQ(metaValues(dir).nextIdentifier, 3);
    for (int opening = 0; opening < 2; ++opening)
      EXPECT_EQ(withPopDBCache(mkStdDBSpec(dir), [](PopulationCache& cache) { return getLivingAgents(cache).size(); }),
                c.living);
  }
}

// "randomSeeds" kept only as an archive is looked at decompressed aside,
// with the other files: without the seed of the current time it is
// refused, named as the directory holds it, and the directory stays as it
// was, the archive in it.
TEST(DamagedPopulation, ASeedArchiveWithoutTheCurrentSeedIsRefused) {
  TempDir tmp;
  const std::string dir = tmp / "pop";
  storePopulation(dir);
  onDatabase(dir, [](PopulationDatabase& db) { dbDeleteKey(std::int32_t{1}, readDVar(db.randomSeedDB), nullptr); });
  ASSERT_EQ(runCommand("bzip2 '" + dir + "/randomSeeds'").status, 0);
  const auto before = directoryBytes(dir);
  EXPECT_EQ(testsupport::errorOf([&] { withPopDBCache(mkStdDBSpec(dir), [](PopulationCache&) {}); }),
            "randomSeeds.bz2: record 1: missing, yet \"meta\" says the population is at time 1 (an older "
            "\"randomSeeds.bz2\" or a later \"meta\"? restore both from a copy of the population): the two files do not fit each other, "
            "and are left as they are");
  EXPECT_TRUE(directoryBytes(dir) == before) << "a file changed";
}

// A stored genome whose bits do not lie inside its words fails where it is
// read, with the decoder's error, and is never bred from.
TEST(DamagedPopulation, AGenomeWithBitsOutsideItsWordsFailsAtItsRecord) {
  auto word8 = [](Bytes& b, std::int64_t v) {
    for (int i = 7; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i)));
  };
  auto genome = [&](std::int64_t bits, std::int64_t lo, std::int64_t hi, int words) {
    Bytes b;
    for (std::int64_t v : {bits, lo, hi, std::int64_t{words}}) word8(b, v);
    for (int i = 0; i < 4 * words; ++i) b.push_back(0xA5);
    return b;
  };
  const struct {
    Bytes bytes;
    const char* error;
  } cases[] = {
      {genome(-1, 0, 0, 1), "genomes: record 4: negative bit count -1. Failed reading at byte position 24"},
      {genome(2147483647, 0, 0, 1),
       "genomes: record 4: bit count 2147483647 outside word bounds (0,0). Failed reading at byte position 24"},
      {genome(64, 1, 3, 3), "genomes: record 4: bit count 64 outside word bounds (1,3). Failed reading at byte position 24"},
  };
  TempDir tmp;
  storePopulation(tmp.path());
  // Genome 4 between others: a last record that does not decode is refused
  // at opening (FilesThatDoNotFitTheirNamesAreRefused).
  onCache(tmp.path(), [](PopulationCache& cache) {
    storeAgent(deadAgent(5, 1, 0, 1), cache);
    cache.cachedCurrentIdentifier = 5;
  });
  for (const auto& c : cases) {
    onCache(tmp.path(), [&](PopulationCache& cache) {
      // Agent 4 is no landmark: its genome is read from "genomes".
      storeAgent(deadAgent(4, 1, 0, 1), cache);
      dbPutBytes(dbHandle(kGenomes, cache), nullptr, encodeToDB(std::int32_t{4}), c.bytes);
      try {
        (void)getAgent(4, cache);
        ADD_FAILURE() << c.error;
      } catch (const DecodeError& e) {
        EXPECT_EQ(std::string(e.what()), c.error);
      }
    });
  }
}

// A database file Berkeley DB cannot open: the error names the call and the
// file.
TEST(DamagedPopulation, BerkeleyDbErrorsNameTheFile) {
  TempDir tmp;
  const std::string dir = tmp / "pop";
  storePopulation(dir);
  writeFile(dir + "/agents", std::string(8192, 'x'));
  const std::string message = testsupport::errorOf([&] { withPopDBCache(mkStdDBSpec(dir), [](PopulationCache&) {}); });
  EXPECT_EQ(message.rfind("DB->open agents: ", 0), 0u) << message;
}

}  // namespace
}  // namespace kestrova
