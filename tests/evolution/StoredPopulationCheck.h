#pragma once
// Checks of a stored population after its writer was stopped: its records
// agree with each other, Berkeley DB's own verifier accepts every file, and
// its records equal those of another population.

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "database/DbDump.h"
#include "database/PopulationTestUtil.h"
#include "evolution/BuilderProcess.h"

namespace kestrova::testing_support {

// The keys of a database, in key order.
inline std::vector<std::int32_t> keysOf(PopulationDatabase& db, DbSelector selector) {
  std::vector<std::int32_t> keys;
  withCursor(db, selector, nullptr, [&](Cursor& c) {
    cursorForEach_<std::int32_t, Bytes>(c, [&](CursorRecord<std::int32_t, Bytes>& r) { keys.push_back(r.key.get()); });
  });
  return keys;
}

inline std::vector<std::int32_t> upTo(std::int32_t first, std::int32_t last) {
  std::vector<std::int32_t> v;
  for (std::int32_t i = first; i <= last; ++i) v.push_back(i);
  return v;
}

// Opens the population (which recovers it), checks that its records agree,
// closes it, and has db5.3_verify check all six files. Yields the current
// time, -1 when it could not be read.
inline std::int32_t checkConsistentPopulation(const std::string& dir) {
  std::int32_t time = -1;
  withPopulationDatabase(mkStdDBSpec(dir), [&](PopulationDatabase& db) {
    const auto now = rawGet<std::int32_t>(kMeta, std::string("currentTime"), db);
    const auto next = rawGet<std::int32_t>(kMeta, std::string("nextIdentifier"), db);
    const auto alive = rawGet<IdentifierList>(kMeta, std::string("currentlyAlive"), db);
    ASSERT_TRUE(now && next && alive);
    time = *now;
    // Identifiers 1 to nextIdentifier were handed out, and each has a record.
    std::vector<std::int32_t> ids;
    IdentifierList living;
    withCursor(db, kAgents, nullptr, [&](Cursor& c) {
      cursorForEach_<std::int32_t, Agent>(c, [&](CursorRecord<std::int32_t, Agent>& r) {
        ids.push_back(r.key.get());
        if (r.value.get().lifespan.isAlive()) living.push_back(r.key.get());
      });
    });
    EXPECT_EQ(ids, upTo(1, *next));
    // currentlyAlive lists exactly the living agent records, each with its genome.
    EXPECT_EQ(*alive, living);
    const std::vector<std::int32_t> genomes = keysOf(db, kGenomes);
    const std::set<std::int32_t> withGenome(genomes.begin(), genomes.end());
    for (std::int32_t id : living) EXPECT_TRUE(withGenome.count(id)) << "living agent " << id << " has no genome";
    // One generation record per committed generation, a seed per time step.
    EXPECT_EQ(keysOf(db, kGenerations), upTo(0, time - 1));
    EXPECT_EQ(keysOf(db, kSeeds), upTo(0, time));
  });
  for (const char* f : kDatabaseFiles) {
    const CommandResult v = verifyDatabase(dir + "/" + f);
    EXPECT_EQ(v.status, 0) << f << ": " << v.output;
  }
  return time;
}

// Every record of a database as stored, key and value bytes, in key order.
using RawRecords = std::vector<std::pair<Bytes, Bytes>>;

// The six databases in the order of kDatabaseFiles.
inline const DbSelector kDatabaseSelectors[] = {kMeta, kAgents, kGenomes, kSeeds, kLandmarks, kGenerations};

// The records of all six databases, in the order of kDatabaseFiles.
inline std::vector<RawRecords> rawRecords(const std::string& dir) {
  std::vector<RawRecords> all;
  withPopulationDatabase(mkStdDBSpec(dir), [&](PopulationDatabase& db) {
    for (DbSelector selector : kDatabaseSelectors) {
      RawRecords& records = all.emplace_back();
      withCursor(db, selector, nullptr, [&](Cursor& c) {
        cursorForEach_<Bytes, Bytes>(
            c, [&](CursorRecord<Bytes, Bytes>& r) { records.emplace_back(r.key.bytes(), r.value.bytes()); });
      });
    }
  });
  return all;
}

inline std::string hexText(const Bytes& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : bytes) (text += digits[b >> 4]) += digits[b & 15];
  return text;
}

// Both populations hold the same records, byte for byte, in all six files.
// The records are read through Berkeley DB's cursors, undecoded (as quick as
// it gets: `db5.3_dump` takes seconds over thousands of genomes).
inline void expectSameRecords(const std::string& dir, const std::string& reference) {
  const std::vector<RawRecords> mine = rawRecords(dir);
  const std::vector<RawRecords> theirs = rawRecords(reference);
  for (std::size_t i = 0; i < std::size(kDatabaseFiles); ++i) {
    const RawRecords& a = mine[i];
    const RawRecords& b = theirs[i];
    if (a == b) continue;
    std::size_t k = 0;
    while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
    ADD_FAILURE() << kDatabaseFiles[i] << ": " << a.size() << " records against " << b.size()
                  << "; the first difference is record " << k << ", key "
                  << (k < a.size() ? hexText(a[k].first) : "(none)") << " against "
                  << (k < b.size() ? hexText(b[k].first) : "(none)");
  }
}

// Runs the builder on `dir` for two more generations: the run ends
// normally, and the population is consistent and holds the records of a
// straight run to the time it reached (`straight` gives that run's folder).
inline void expectGoesOnAsAStraightRun(const std::string& dir, const std::string& outPath,
                                       const std::function<std::string(int time)>& straight) {
  const BuilderRun run = runBuilder(dir, outPath, 2);
  ASSERT_TRUE(run.exitedWith(0)) << run.output;
  const int time = finalTime(run.output);
  ASSERT_EQ(checkConsistentPopulation(dir), time);
  expectSameRecords(dir, straight(time));
}

}  // namespace kestrova::testing_support
