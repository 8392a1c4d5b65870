#pragma once
// Checks of a stored population after its writer was stopped: its records
// agree with each other, Berkeley DB's own verifier accepts every file, and
// its records equal those of another population.

#include <gtest/gtest.h>

#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "database/DbDump.h"
#include "database/PopulationTestUtil.h"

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

// Both populations hold the same records, byte for byte, in all six files.
inline void expectSameRecords(const std::string& dir, const std::string& reference) {
  for (const char* f : kDatabaseFiles) {
    const std::string a = dumpDatabase(dir + "/" + f);
    EXPECT_NE(a.find("HEADER=END"), std::string::npos) << f << ": " << a;
    EXPECT_EQ(a, dumpDatabase(reference + "/" + f)) << f;
  }
}

}  // namespace kestrova::testing_support
