// Damage that reaches a read while a population is open (a page that a disk
// or a copy zeroed after the opening looked, a file cut short, a file
// replaced whole while browsed): the read ends with DamagedFile naming the
// file, never in a search that goes round for ever or a walk that ends
// early without a word; the file is left as it is.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "database/Cursor.h"
#include "database/DBCodec.h"
#include "database/DBError.h"
#include "database/PageDamage.h"
#include "database/PageLayout.h"
#include "database/PopulationCacheIO.h"
#include "database/PopulationTestUtil.h"
#include "database/TempDir.h"

namespace kestrova {
namespace {

using namespace testing_support;
using testsupport::Watchdog;
namespace fs = std::filesystem;

constexpr std::int32_t kRecords = 600;

template <class T>
T at(const std::string& bytes, std::size_t offset) {
  return page_layout::loadField<T>(bytes.data(), offset);
}

// A leaf page of a B-tree file and the first and last keys it holds.
struct Leaf {
  std::size_t page;
  std::int32_t first, last;
};

// The leaves of the agent file in key order, read from the file (Berkeley
// DB's page layout: the header's entry count and type, the item offsets
// after the header and its checksum; a key item is its length, its type and
// its bytes).
std::vector<Leaf> leavesOf(const std::string& path) {
  using namespace page_layout;
  const std::string bytes = readFile(path);
  const auto pageSize = pageSizeOf(bytes);
  const std::size_t overhead = kHeaderBytes + (hasChecksumsIn(bytes) ? kChecksumBytes : 0);
  std::vector<Leaf> leaves;
  for (std::size_t page = 1; (page + 1) * pageSize <= bytes.size(); ++page) {
    const std::size_t base = page * pageSize;
    if (pageTypeIn(bytes, pageSize, page) != kLeafPage) continue;
    const auto entries = at<std::uint16_t>(bytes, base + kEntryCountAt);
    if (entries < 2) continue;
    auto keyAt = [&](std::size_t item) {
      const std::size_t offset = base + at<std::uint16_t>(bytes, base + overhead + 2 * item);
      const auto length = at<std::uint16_t>(bytes, offset + kItemLengthAt);
      const Bytes key(bytes.begin() + static_cast<std::ptrdiff_t>(offset + kLeafItemBytesAt),
                      bytes.begin() + static_cast<std::ptrdiff_t>(offset + kLeafItemBytesAt + length));
      return decodeRecord<std::int32_t>(std::span<const std::uint8_t>(key));
    };
    leaves.push_back({page, keyAt(0), keyAt(entries - 2u)});
  }
  std::sort(leaves.begin(), leaves.end(), [](const Leaf& a, const Leaf& b) { return a.first < b.first; });
  return leaves;
}

// Dead agents 0 .. kRecords - 1 in "agents" (records the opening takes for
// agents): a dozen leaves and more under one root.
void storeRecords(const std::string& dir) {
  onDatabase(dir, [](PopulationDatabase& db) {
    for (std::int32_t k = 0; k < kRecords; ++k) dbPutTxn(k, deadAgent(k, k, 0, 1), readDVar(db.agentDB), nullptr);
    handOutUpTo(kRecords - 1, db);
  });
}

// Which leaf is zeroed: one in the middle is neither on the way to the
// first record nor to the last, which the opening reads.
enum class Where { Middle, First, Last };

struct Read {
  const char* what;
  std::function<void(PopulationDatabase&, const Leaf&)> run;
  // The message, given the zeroed leaf.
  std::function<std::string(const Leaf&)> message;
  Where where = Where::Middle;
};

std::string zerosAt(const Leaf& leaf) {
  return "agents: page " + std::to_string(leaf.page) +
         " holds zeros where its header belongs: the file is damaged, and is left as it is";
}

TEST(DamageMetByRead, EndsTheReadWithTheFileNamedAndLeavesTheFile) {
  TempDir pristine;
  storeRecords(pristine / "pop");
  const std::vector<Leaf> leaves = leavesOf(pristine / "pop/agents");
  ASSERT_GE(leaves.size(), 5u) << "too few leaves";
  DB* (*agents)(PopulationDatabase&) = [](PopulationDatabase& db) { return readDVar(db.agentDB); };

  const Read reads[] = {
      {"a read by key",
       [&](PopulationDatabase& db, const Leaf& l) { dbGetTxn<std::string>(agents(db), nullptr, l.first + 1); },
       zerosAt},
      {"a test by key", [&](PopulationDatabase& db, const Leaf& l) { dbHasBytes(agents(db), nullptr, encodeToDB(l.last)); },
       zerosAt},
      {"a write by key",
       [&](PopulationDatabase& db, const Leaf& l) { dbPutTxn(l.first, std::string("new"), agents(db), nullptr); },
       zerosAt},
      {"a cursor placed on a key",
       [](PopulationDatabase& db, const Leaf& l) {
         withCursor(db, &PopulationDatabase::agentDB, nullptr,
                    [&](Cursor& c) { hopCursorTo<std::string>(l.first, c); });
       },
       zerosAt},
      {"a walk forward",
       [](PopulationDatabase& db, const Leaf&) {
         withCursor(db, &PopulationDatabase::agentDB, nullptr,
                    [](Cursor& c) { cursorForEach_<std::int32_t, std::string>(c, [](auto&) {}); });
       },
       [](const Leaf& l) {
         return "agents: a walk through the records ended after record " + std::to_string(l.first - 1) +
                ", before the file's last, record " + std::to_string(kRecords - 1) +
                ": the file is damaged, and is left as it is";
       }},
      {"a walk backward",
       [](PopulationDatabase& db, const Leaf&) {
         withCursor(db, &PopulationDatabase::agentDB, nullptr, [](Cursor& c) {
           ASSERT_TRUE(hopCursorToLast_(c));
           while (hopCursorPrevious_(c)) {
           }
         });
       },
       [](const Leaf& l) {
         return "agents: a walk through the records ended after record " + std::to_string(l.last + 1) +
                ", before the file's first, record 0: the file is damaged, and is left as it is";
       }},
      // The first step of a walk from a cursor never placed descends to the
      // first (last) record, where the leaf is now zeros.
      {"a walk forward from an unplaced cursor",
       [](PopulationDatabase& db, const Leaf&) {
         withCursor(db, &PopulationDatabase::agentDB, nullptr,
                    [](Cursor& c) { cursorForEach_<std::int32_t, std::string>(c, [](auto&) {}); });
       },
       zerosAt, Where::First},
      {"a walk backward from an unplaced cursor",
       [](PopulationDatabase& db, const Leaf&) {
         withCursor(db, &PopulationDatabase::agentDB, nullptr, [](Cursor& c) {
           while (hopCursorPrevious_(c)) {
           }
         });
       },
       zerosAt, Where::Last},
  };
  for (const Read& r : reads) {
    SCOPED_TRACE(r.what);
    const Leaf zeroed = r.where == Where::First  ? leaves.front()
                        : r.where == Where::Last ? leaves.back()
                                                 : leaves[leaves.size() / 2];
    Watchdog watchdog(std::chrono::seconds(60));
    TempDir tmp;
    const std::string dir = tmp / "pop";
    fs::copy(pristine / "pop", dir);
    std::string damaged;
    std::string caught = "nothing";
    try {
      onDatabase(dir, [&](PopulationDatabase& db) {
        readDVar(db.agentDB);
        zeroPage(dir + "/agents", zeroed.page);
        damaged = readFile(dir + "/agents");
        r.run(db, zeroed);
      });
    } catch (const DamagedFile& e) {
      caught = e.what();
    }
    EXPECT_EQ(caught, r.message(zeroed));
    EXPECT_TRUE(readFile(dir + "/agents") == damaged) << "the file changed";
  }
}

// Walks that reach the end of the file, or end before it on purpose, raise
// nothing: an empty file, a whole walk each way, and a walk over records
// deleted under the cursor at the end.
TEST(DamageMetByRead, WalksThatEndAtTheFilesEndAreNoDamage) {
  Watchdog watchdog;
  TempDir tmp;
  storeRecords(tmp / "pop");
  onDatabase(tmp / "pop", [](PopulationDatabase& db) {
    std::int32_t seen = 0;
    withCursor(db, &PopulationDatabase::randomSeedDB, nullptr,
               [&](Cursor& c) { cursorForEach_<std::int32_t, std::string>(c, [&](auto&) { ++seen; }); });
    EXPECT_EQ(seen, 0);
    withCursor(db, &PopulationDatabase::agentDB, nullptr,
               [&](Cursor& c) { cursorForEach_<std::int32_t, std::string>(c, [&](auto&) { ++seen; }); });
    EXPECT_EQ(seen, kRecords);
    withCursor(db, &PopulationDatabase::agentDB, nullptr, [&](Cursor& c) {
      while (hopCursorPrevious_(c)) ++seen;
    });
    EXPECT_EQ(seen, 2 * kRecords);
    // The last two records deleted under the cursor as the walk passes.
    withCursor(db, &PopulationDatabase::agentDB, nullptr, [&](Cursor& c) {
      ASSERT_TRUE(hopCursorTo<std::string>(kRecords - 2, c));
      deleteAtCursor(c);
      ASSERT_TRUE(hopCursorNext_(c));
      deleteAtCursor(c);
      EXPECT_FALSE(hopCursorNext_(c));
    });
    EXPECT_FALSE(dbHasBytes(readDVar(db.agentDB), nullptr, encodeToDB(kRecords - 1)));
  });
}

// Dead agents 0 .. count - 1 with genomes of `genomeBits` bits in a
// population whose six files are all there (a browser refuses one that
// lacks any), closed cleanly.
void storeBrowsable(const std::string& dir, std::int32_t count, std::size_t genomeBits) {
  onDatabase(dir, [&](PopulationDatabase& db) {
    for (DbSelector cell : {kMeta, kAgents, kGenomes, kSeeds, kLandmarks, kGenerations}) readDVar(db.*cell);
    for (std::int32_t k = 0; k < count; ++k) {
      Agent a = deadAgent(k, k, 0, 1);
      std::vector<bool> bits(genomeBits);
      for (std::size_t i = 0; i < genomeBits; ++i) bits[i] = ((i * 7 + static_cast<std::size_t>(k)) % 3) == 0;
      a.egg.genome = bsFromBits(bits);
      dbPutTxn(k, a, readDVar(db.agentDB), nullptr);
    }
    handOutUpTo(count - 1, db);
  });
}

const OpeningMode kBrowse{PopulationAccess::Browse, false, ""};

// "agents" cut short after the opening, at the start of a leaf in the
// middle or inside it: a read that needs a page the file no longer holds
// (which Berkeley DB reports as a page it cannot find, for a writer and a
// browser alike) raises DamagedFile naming the file and where it now ends.
TEST(DamageMetByRead, AFileCutShortWhileOpenIsDamageNamingTheFile) {
  TempDir pristine;
  storeBrowsable(pristine / "pop", kRecords, 40);
  const std::vector<Leaf> leaves = leavesOf(pristine / "pop/agents");
  ASSERT_GE(leaves.size(), 5u) << "too few leaves";
  const Leaf cutAt = leaves[leaves.size() / 2];
  const std::uint32_t pageSize = pageSizeOf(readFile(pristine / "pop/agents"));
  // The leaves before the cut lie before it in the file too: a walk
  // reaches the cut from the records before it.
  for (const Leaf& l : leaves) ASSERT_EQ(l.first < cutAt.first, l.page < cutAt.page) << "page " << l.page;
  DB* (*agents)(PopulationDatabase&) = [](PopulationDatabase& db) { return readDVar(db.agentDB); };

  const struct {
    const char* what;
    std::function<void(PopulationDatabase&)> run;
    bool writes = false;
  } reads[] = {
      {"a read by key", [&](PopulationDatabase& db) { dbGetTxn<std::string>(agents(db), nullptr, cutAt.first + 1); }},
      {"a test by key", [&](PopulationDatabase& db) { dbHasBytes(agents(db), nullptr, encodeToDB(cutAt.last)); }},
      {"a write by key",
       [&](PopulationDatabase& db) { dbPutTxn(cutAt.first, std::string("new"), agents(db), nullptr); }, true},
      {"a cursor placed on a key",
       [&](PopulationDatabase& db) {
         withCursor(db, kAgents, nullptr, [&](Cursor& c) { hopCursorTo<std::string>(cutAt.first, c); });
       }},
      {"a walk forward",
       [](PopulationDatabase& db) {
         withCursor(db, kAgents, nullptr,
                    [](Cursor& c) { cursorForEach_<std::int32_t, std::string>(c, [](auto&) {}); });
       }},
  };
  for (const std::uint64_t size : {std::uint64_t{cutAt.page} * pageSize, std::uint64_t{cutAt.page} * pageSize + 100}) {
    for (const PopulationAccess access : {PopulationAccess::Write, PopulationAccess::Browse}) {
      for (const auto& r : reads) {
        if (r.writes && access == PopulationAccess::Browse) continue;
        SCOPED_TRACE(std::string(r.what) + (access == PopulationAccess::Browse ? ", browsing" : ", writing") +
                     ", cut at " + std::to_string(size));
        Watchdog watchdog(std::chrono::seconds(60));
        TempDir tmp;
        const std::string dir = tmp / "pop";
        fs::copy(pristine / "pop", dir);
        std::string cut;
        std::string caught = "nothing";
        try {
          withPopulationDatabase(
              mkStdDBSpec(dir),
              [&](PopulationDatabase& db) {
                readDVar(db.agentDB);
                fs::resize_file(dir + "/agents", size);
                cut = readFile(dir + "/agents");
                r.run(db);
              },
              OpeningMode{access, false, ""});
        } catch (const DamagedFile& e) {
          caught = e.what();
        }
        EXPECT_EQ(caught, "agents: page " + std::to_string(cutAt.page) +
                              " and those after it cannot be found: the file is damaged (cut short at " +
                              std::to_string(size) + " bytes), and is left as it is");
        EXPECT_TRUE(readFile(dir + "/agents") == cut) << "the file changed";
      }
    }
  }
}

// "agents" replaced whole, while a population is browsed, by the same file
// as it was when it held half its records (another population's valid
// file would do as well). Berkeley DB's cache is its own small default, so
// by the end of a walk what it reads comes from the new file, which ends
// there without a fault: the walk is damage only because the opening found
// the file's last record further on. A reader by keys that ends there
// (the listing by identifier) is told the same; neither is a writer, whose
// files change under it.
TEST(DamageMetByRead, AFileReplacedWhileBrowsedEndsItsWalksAsDamage) {
  Watchdog watchdog(std::chrono::seconds(120));
  ScopedEnv smallCache("KESTROVA_DB_CACHE_MB", "0");
  constexpr std::int32_t kAll = 2000;
  constexpr std::size_t kGenomeBits = 4000;  // some 500 bytes an agent: a leaf holds a few
  TempDir tmp;
  const std::string dir = tmp / "pop";
  storeBrowsable(dir, kAll / 2, kGenomeBits);
  const std::string half = readFile(dir + "/agents");
  storeBrowsable(dir, kAll, kGenomeBits);
  // Berkeley DB's default cache holds 256 KB.
  ASSERT_GT(half.size(), 2u * 256 * 1024) << "the walk reads no more than the cache holds";

  const std::string walkEnded = "agents: a walk through the records ended after record " + std::to_string(kAll / 2 - 1) +
                                ", before the file's last, record " + std::to_string(kAll - 1) +
                                ": the file is damaged, and is left as it is";
  const Bytes gapFrom = encodeToDB(kAll / 2 + 5), gapLastRead = encodeToDB(kAll / 2 - 1);
  withPopulationDatabase(
      mkStdDBSpec(dir),
      [&](PopulationDatabase& db) {
        // While the file still holds the last record the opening found, a
        // reader by keys that found nothing from some key on met a gap the
        // store allows (deleted agents), or keys below the first.
        EXPECT_NO_THROW(checkReadsReachLastAtOpening(db, kAgents, gapFrom, gapLastRead));
        EXPECT_NO_THROW(checkReadsReachLastAtOpening(db, kAgents, encodeToDB(-5), std::nullopt));
        writeFile(dir + "/agents", half);
        std::string caught = "nothing";
        try {
          withCursor(db, kAgents, nullptr,
                     [](Cursor& c) { cursorForEach_<std::int32_t, std::string>(c, [](auto&) {}); });
        } catch (const DamagedFile& e) {
          caught = e.what();
        }
        EXPECT_EQ(caught, walkEnded);
        // The file as Berkeley DB now reads it ends there itself.
        withCursor(db, kAgents, nullptr, [](Cursor& c) {
          const auto last = hopCursorToLast<std::int32_t, std::string>(c);
          ASSERT_TRUE(last);
          EXPECT_EQ(last->key.get(), kAll / 2 - 1);
        });
        caught = "nothing";
        try {
          checkReadsReachLastAtOpening(db, kAgents, encodeToDB(kAll / 2 + 5), encodeToDB(kAll / 2 - 1));
        } catch (const DamagedFile& e) {
          caught = e.what();
        }
        EXPECT_EQ(caught, walkEnded);
        // Beyond the last record the opening found, nothing is missing.
        EXPECT_NO_THROW(checkReadsReachLastAtOpening(db, kAgents, encodeToDB(kAll), encodeToDB(kAll - 1)));
      },
      kBrowse);
  EXPECT_TRUE(readFile(dir + "/agents") == half) << "the file changed";
  onDatabase(dir, [](PopulationDatabase& db) {
    EXPECT_NO_THROW(checkReadsReachLastAtOpening(db, kAgents, encodeToDB(kAll / 2), encodeToDB(kAll / 2 - 1)));
  });
}

}  // namespace
}  // namespace kestrova
