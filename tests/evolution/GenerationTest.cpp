#include <gtest/gtest.h>
#include "TestSupport.h"
#include <db.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "database/DBSteps.h"
#include "database/DbDump.h"
#include "database/TempDir.h"
#include "database/PopulationCacheIO.h"
#include "database/PopulationDatabase.h"
#include "database/PopulationQueries.h"
#include "evolution/BitPatternProblemInventory.h"
#include "evolution/Evolution.h"
#include "evolution/PopulationBuilder.h"
#include "evolution/ProblemDefinitions.h"
#include "support/Error.h"
#include "support/RandomST.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kestrova-evo-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string sub(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

std::string dump(const std::string& dir, const char* db) { return testing_support::dumpDatabase(dir + "/" + db); }

BuildOptions small(const std::string& dir, const std::string& problem, int32_t generations) {
  BuildOptions o;
  o.directory = dir;
  o.problemName = problem;
  o.generations = generations;
  o.founders = 40;
  o.seed = 2024;
  return o;
}

// A one-generation Copy21W population in `dir` and a copy of it in `twin`.
void buildTwinPopulations(const std::string& dir, const std::string& twin) {
  buildPopulation(small(dir, "Copy21W", 1));
  fs::copy(dir, twin, fs::copy_options::recursive);
}

// What one generation left behind, read back from the databases.
struct GenerationRecord {
  int32_t time = 0;
  std::vector<std::pair<int32_t, int32_t>> livingRatings;
  std::vector<Egg> newEggs;
  Seed nextSeed;
  std::vector<int32_t> generation;
};

GenerationRecord runOneGeneration(const std::string& dir) {
  const BitPatternProblem p = mkCopy21WProblem(dir);
  return withPopDBCache(p.bpDBSpec, [&](PopulationCache& cache) {
    const int32_t t = cache.cachedCurrentTime;
    const int32_t lastId = cache.cachedCurrentIdentifier;
    bpNextGeneration(p, cache);
    GenerationRecord r;
    r.time = cache.cachedCurrentTime;
    EXPECT_EQ(r.time, t + 1);
    for (const auto& [id, a] : readLivingAgents(cache)) r.livingRatings.emplace_back(id, a.rating);
    for (int32_t id = lastId + 1; id <= cache.cachedCurrentIdentifier; ++id) r.newEggs.push_back(getAgent(id, cache)->egg);
    r.nextSeed = dbGetTxn<Seed>(dbHandle(&PopulationDatabase::randomSeedDB, cache), nullptr, t + 1)->get();
    EXPECT_EQ(r.nextSeed, cache.cachedRandomSeed);
    r.generation = dbGetTxn<std::vector<int32_t>>(dbHandle(&PopulationDatabase::generationDB, cache), nullptr, t)->get();
    return r;
  });
}

TEST(Generation, SameStoredStateGivesSameGeneration) {
  TempDir tmp;
  const std::string a = tmp.sub("a"), b = tmp.sub("b");
  buildTwinPopulations(a, b);

  // The expected delta and next seed, worked out beside nextGeneration from
  // the stored seed and living agents.
  const BitPatternProblem p = mkCopy21WProblem(a);
  Seed seedT;
  std::vector<Egg> expectedEggs;
  std::vector<int32_t> expectedKilled;
  Seed expectedNext;
  withPopDBCache(p.bpDBSpec, [&](PopulationCache& cache) {
    seedT = dbGetTxn<Seed>(dbHandle(&PopulationDatabase::randomSeedDB, cache), nullptr, cache.cachedCurrentTime)->get();
    EXPECT_EQ(seedT, cache.cachedRandomSeed);
    const LivingAgents living = readLivingAgents(cache);
    auto run = withSeed(seedT, [&](Generator& g) {
      return selectAndBreed(g, p.bpSelectionSpec, p.bpCrossoverSpec, p.bpMutationSpec,
                            [](const GeneralBitString&) { return 0; }, living);
    });
    for (const auto& [egg, r] : run.result.newEggsRatings) expectedEggs.push_back(egg);
    expectedKilled = run.result.toKill;
    expectedNext = run.nextSeed;
    // Leave the stored population as it was.
    cache.cachedRandomSeed = seedT;
  });

  const GenerationRecord ra = runOneGeneration(a);
  const GenerationRecord rb = runOneGeneration(b);
  EXPECT_EQ(ra.time, 3);
  EXPECT_EQ(ra.newEggs, expectedEggs);
  EXPECT_EQ(ra.nextSeed, expectedNext);
  EXPECT_EQ(ra.livingRatings, rb.livingRatings);
  EXPECT_EQ(ra.newEggs, rb.newEggs);
  EXPECT_EQ(ra.nextSeed, rb.nextSeed);
  // generations[t]: the agents alive after the births and deaths, ascending.
  std::vector<int32_t> living;
  for (const auto& [id, r] : ra.livingRatings) living.push_back(id);
  EXPECT_EQ(ra.generation, living);
  EXPECT_EQ(living.size(), 500u);
  for (int32_t killed : expectedKilled) EXPECT_FALSE(std::binary_search(living.begin(), living.end(), killed));
}

// A generation that fails after its births and deaths were applied (here at
// its first write to "generations", through a read-only handle) leaves the
// living agents, the cache and every record as they were: the same
// generation then stores what it stores in an uninterrupted copy.
TEST(Generation, AFailureAfterTheBirthsLeavesTheLivingAgentsAsTheyWere) {
  TempDir tmp;
  const std::string failed = tmp.sub("failed"), reference = tmp.sub("reference");
  buildTwinPopulations(failed, reference);
  const BitPatternProblem p = mkCopy21WProblem(failed);
  withPopDBCache(p.bpDBSpec, [&](PopulationCache& cache) {
    const LivingAgents living = readLivingAgents(cache);
    const PopulationCache before = cache;
    PopulationDatabase& db = *cache.popDB;
    DB* generations = readDVar(db.generationDB);
    DB* readOnly = nullptr;
    ASSERT_EQ(db_create(&readOnly, db.environment, 0), 0);
    ASSERT_EQ(readOnly->open(readOnly, nullptr, "generations", nullptr, DB_UNKNOWN, DB_RDONLY, 0), 0);
    writeDVar(db.generationDB, readOnly);
    EXPECT_THROW(bpNextGeneration(p, cache), DbError);
    writeDVar(db.generationDB, generations);
    readOnly->close(readOnly, 0);
    EXPECT_TRUE(readLivingAgents(cache) == living) << "the living agents changed";
    EXPECT_EQ(cache.cachedLivingAgents, before.cachedLivingAgents);
    EXPECT_EQ(cache.cachedCurrentIdentifier, before.cachedCurrentIdentifier);
    EXPECT_EQ(cache.cachedCurrentTime, before.cachedCurrentTime);
    EXPECT_EQ(cache.cachedRandomSeed, before.cachedRandomSeed);
    EXPECT_EQ(cache.bestRating, before.bestRating);
    EXPECT_EQ(cache.txn, nullptr);
  });
  const auto records = [](const std::string& dir, const char* f) { return testing_support::dumpRecords(dir + "/" + f); };
  for (const char* f : testing_support::kDatabaseFiles) EXPECT_EQ(records(failed, f), records(reference, f)) << f;
  const GenerationRecord again = runOneGeneration(failed);
  const GenerationRecord uninterrupted = runOneGeneration(reference);
  EXPECT_EQ(again.livingRatings, uninterrupted.livingRatings);
  EXPECT_EQ(again.newEggs, uninterrupted.newEggs);
  EXPECT_EQ(again.nextSeed, uninterrupted.nextSeed);
  for (const char* f : testing_support::kDatabaseFiles) EXPECT_EQ(records(failed, f), records(reference, f)) << f;
}

TEST(Generation, FailedSelectionWritesNothing) {
  TempDir tmp;
  const std::string dir = tmp.sub("p");
  buildPopulation(small(dir, "Null", 0));
  const BitPatternProblem p = mkNullProblem(dir);
  withPopDBCache(p.bpDBSpec, [&](PopulationCache& cache) {
    // Kill everybody and breed nothing: the population ends up empty.
    nextGeneration(SelectionSpec{{{5, 0}}, 0}, CrossoverSpec::NoCrossover, p.bpMutationSpec,
                   [](const GeneralBitString&) { return 0; }, cache);
    EXPECT_TRUE(readLivingAgents(cache).empty());
    EXPECT_TRUE(dbGetTxn<std::vector<int32_t>>(dbHandle(&PopulationDatabase::generationDB, cache), nullptr, 1)
                    ->get()
                    .empty());
    const PopulationCache before = cache;
    EXPECT_THROW(bpNextGeneration(p, cache), Error);
    EXPECT_EQ(cache.cachedCurrentTime, before.cachedCurrentTime);
    EXPECT_EQ(cache.cachedRandomSeed, before.cachedRandomSeed);
    EXPECT_FALSE(dbGetTxn<Seed>(dbHandle(&PopulationDatabase::randomSeedDB, cache), nullptr, 3));
  });
}

TEST(Builder, SameSeedGivesIdenticalDatabases) {
  TempDir tmp;
  std::vector<GenerationReport> reports;
  BuildOptions o = small(tmp.sub("one"), "Copy21W", 2);
  o.progress = [&](const GenerationReport& r) { reports.push_back(r); };
  const GenerationReport last = buildPopulation(o);
  buildPopulation(small(tmp.sub("two"), "Copy21W", 2));
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].timeStep, 1);
  EXPECT_EQ(reports[0].living, 40);
  EXPECT_EQ(reports[2].timeStep, 3);
  EXPECT_EQ(reports[2].living, 500);
  EXPECT_EQ(last.timeStep, 3);
  for (const char* db : testing_support::kDatabaseFiles) {
    const std::string d1 = dump(tmp.sub("one"), db);
    EXPECT_NE(d1.find("HEADER=END"), std::string::npos) << d1;
    EXPECT_EQ(d1, dump(tmp.sub("two"), db)) << db;
  }
  // Another seed gives another population.
  BuildOptions other = small(tmp.sub("three"), "Copy21W", 0);
  other.seed = 7;
  buildPopulation(other);
  EXPECT_NE(dump(tmp.sub("three"), "genomes"), dump(tmp.sub("one"), "genomes"));
}

TEST(Builder, ContinuesItsOwnProblemAndRefusesAnother) {
  TempDir tmp;
  const std::string dir = tmp.sub("p");
  buildPopulation(small(dir, "NullNC", 1));
  EXPECT_EQ(readProblemName(dir), "NullNC");
  const GenerationReport r = buildPopulation(small(dir, "NullNC", 1));
  EXPECT_EQ(r.timeStep, 3);
  EXPECT_EQ(r.living, 500);
  EXPECT_THROW(buildPopulation(small(dir, "Null", 1)), Error);
  EXPECT_THROW(buildPopulation(small(tmp.sub("q"), "copy21w", 1)), Error);
  EXPECT_FALSE(fs::exists(tmp.sub("q")));
  BuildOptions bad = small(tmp.sub("r"), "Null", -1);
  EXPECT_THROW(buildPopulation(bad), Error);
}

// A founder count that leaves nothing to breed from is refused before
// anything is written (no directory made; a population's files as they
// were, also when it would be continued); one founder is enough. Every
// population the builder writes has its six files, and opens in a browser.
TEST(Builder, RefusesFounderCountsThatLeaveNothingToBreedFrom) {
  const struct {
    const char* problem;
    int32_t founders;
    std::string error;
  } cases[] = {
      {"Null", 0,
       "the founder count 0 leaves no agent to breed from: each generation of problem Null breeds 300 offspring from "
       "its best 500 agents; found the population with 1 or more"},
      {"Copy21W", 0,
       "the founder count 0 leaves no agent to breed from: each generation of problem Copy21W breeds 200 offspring "
       "from its best 100 agents; found the population with 1 or more"},
      {"Null", -1, "the founder count is negative"},
  };
  TempDir tmp;
  BuildOptions one = small(tmp.sub("one"), "Null", 0);
  one.founders = 1;
  EXPECT_EQ(buildPopulation(one).living, 1);
  const auto stored = testing_support::directoryBytes(tmp.sub("one"));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.problem) + " " + std::to_string(c.founders));
    BuildOptions o = small(tmp.sub("new"), c.problem, 1);
    o.founders = c.founders;
    EXPECT_EQ(testsupport::errorOf([&] { buildPopulation(o); }), c.error);
    EXPECT_FALSE(fs::exists(tmp.sub("new")));
    if (c.problem != std::string("Null")) continue;
    o.directory = tmp.sub("one");
    EXPECT_EQ(testsupport::errorOf([&] { buildPopulation(o); }), c.error);
    EXPECT_TRUE(testing_support::directoryBytes(tmp.sub("one")) == stored) << "a file changed";
  }
  for (const char* db : testing_support::kDatabaseFiles) EXPECT_TRUE(fs::exists(tmp.sub("one") + "/" + db)) << db;
  const OpeningMode browse{PopulationAccess::Browse, false, ""};
  EXPECT_EQ(withPopDBCache(mkStdDBSpec(tmp.sub("one")),
                           [](PopulationCache& cache) { return readLivingAgents(cache).size(); }, browse),
            1u);
  // The first generation breeds its 300 offspring from the one founder.
  one.generations = 1;
  const GenerationReport bred = buildPopulation(one);
  EXPECT_EQ(bred.timeStep, 2);
  EXPECT_EQ(bred.living, 301);
}

// A stored population is its six database files, the marker, the problem
// name and one log file: log files that recovery no longer needs are gone
// once the population is closed, and the environment, private to the
// process that had it open, left no region files.
TEST(Builder, OnlyTheLastLogFileStaysBesideTheDatabases) {
  TempDir tmp;
  const std::string dir = tmp.sub("p");
  // A generation of this population writes some 450 KB of log.
  BuildOptions o = small(dir, "Null", static_cast<int32_t>(kLogFileBytes / (400 * 1024)) + 4);
  o.founders = 20;
  buildPopulation(o);
  std::vector<std::string> names, logs;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    (name.rfind("log.", 0) == 0 ? logs : names).push_back(name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"DoNotIndex", "agents", "generations", "genomes", "landmarks", "meta",
                                             "problemName.txt", "randomSeeds"}));
  // The generations wrote more than one log file; the first is gone.
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_GT(logs[0], "log.0000000001");
}

// The record lines of a database (what `db5.3_dump` prints in hexadecimal
// between its header and its end marker, a key line and a value line per
// record).
std::string records(const std::string& dir, const char* db) {
  const std::string all = testing_support::runCommand("db5.3_dump '" + dir + "/" + db + "'").output;
  const std::size_t begin = all.find("HEADER=END\n");
  const std::size_t end = all.find("DATA=END\n");
  if (begin == std::string::npos || end == std::string::npos || end < begin) return "<no dump>: " + all;
  return all.substr(begin + 11, end - begin - 11);
}

uint64_t fnv1a64(const std::string& text) {
  uint64_t h = 0xcbf29ce484222325u;
  for (unsigned char c : text) h = (h ^ c) * 0x100000001b3u;
  return h;
}

// A population built by an earlier version of the builder (Copy21W, 40
// founders, seed 2024, no generation yet; kept as `db5.3_dump` texts, loaded
// into a directory without log files beside the region files of a
// non-transactional environment, as that builder left it) goes on
// to exactly the records that this builder writes when it builds the same
// population itself. The digests are those of the same two generations run by
// that earlier builder (FNV-1a over the record lines of `db5.3_dump`, worked
// out by a script), so both runs are held to it, not only to each other.
TEST(Builder, AnEarlierBuildContinuesToTheSameRecords) {
  const fs::path data = fs::path(__FILE__).parent_path() / "data" / "copy21w-40-founders";
  TempDir tmp;
  const std::string earlier = tmp.sub("earlier");
  fs::create_directory(earlier);
  for (const char* db : testing_support::kDatabaseFiles) {
    const testing_support::CommandResult load = testing_support::runCommand(
        "db5.3_load -f '" + (data / (std::string(db) + ".dump")).string() + "' -h '" + earlier + "' " + db);
    ASSERT_EQ(load.status, 0) << load.output;
  }
  fs::copy_file(data / "problemName.txt", fs::path(earlier) / "problemName.txt");
  // The earlier builder's environment had a memory pool only (no log, no
  // transactions) and left its region files behind at close.
  {
    DB_ENV* env = nullptr;
    ASSERT_EQ(db_env_create(&env, 0), 0);
    const int opened = env->open(env, earlier.c_str(), DB_CREATE | DB_INIT_MPOOL, 0);
    env->close(env, 0);
    ASSERT_EQ(opened, 0);
  }
  ASSERT_TRUE(fs::exists(fs::path(earlier) / "__db.001"));
  BuildOptions continued;
  continued.directory = earlier;
  continued.problemName = "Copy21W";
  continued.generations = 2;
  EXPECT_EQ(buildPopulation(continued).timeStep, 3);
  buildPopulation(small(tmp.sub("now"), "Copy21W", 2));

  const std::pair<const char*, uint64_t> expected[] = {
      {"meta", 0x7a8eafb2fca1c0a5u},      {"agents", 0x60dc854330b11f04u},    {"genomes", 0x7ce120cb983201e2u},
      {"randomSeeds", 0xbdda9d706ea6e3eeu}, {"landmarks", 0x353765b742fa5dc4u}, {"generations", 0x3cee421aa801bd8u},
  };
  for (const auto& [db, digest] : expected) {
    SCOPED_TRACE(db);
    const std::string before = records(earlier, db);
    EXPECT_EQ(before, records(tmp.sub("now"), db));
    EXPECT_EQ(fnv1a64(before), digest);
  }
  // Only a "meta" made now has 64 KB pages; the earlier one keeps its own.
  EXPECT_NE(testing_support::runCommand("db5.3_dump -p '" + earlier + "/meta'").output.find("\ndb_pagesize=4096\n"),
            std::string::npos);
  EXPECT_NE(testing_support::runCommand("db5.3_dump -p '" + tmp.sub("now") + "/meta'").output.find("\ndb_pagesize=65536\n"),
            std::string::npos);
}

}  // namespace
}  // namespace kestrova
