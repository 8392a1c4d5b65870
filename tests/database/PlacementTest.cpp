// The one placement every opening makes its moves by: in an order that a
// power cut cannot undo (what comes in flushed before its name, the
// directory flushed before anything goes), and, when a move fails part-way,
// a list of moves left for the next opening to complete.

#include "database/opening/Placement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "database/BirthDeath.h"
#include "database/PopulationQueries.h"
#include "database/PopulationUnit.h"
#include "database/DbDump.h"
#include "database/KilledWriter.h"
#include "database/PopulationTestUtil.h"
#include "database/TempDir.h"
#include "database/Transaction.h"

namespace kestrova {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// The calls of every placement while it lives, recorded in order with the
// population directory shown as "D" and a folder beside it as "F"; the
// call `failing` picks, if any, fails with EIO.
class RecordedCalls : public PlacementCalls {
 public:
  explicit RecordedCalls(std::string dir) : dir_(std::move(dir)), before_(usePlacementCalls(this)) {}
  RecordedCalls(const RecordedCalls&) = delete;
  RecordedCalls& operator=(const RecordedCalls&) = delete;
  ~RecordedCalls() override { usePlacementCalls(before_); }

  std::vector<std::string> calls;
  std::function<bool(const std::string& call)> failing = [](const std::string&) { return false; };

  int rename(const std::string& from, const std::string& to) override {
    return made("rename " + shown(from) + " " + shown(to), [&] { return PlacementCalls::rename(from, to); });
  }
  int unlink(const std::string& path) override {
    return made("unlink " + shown(path), [&] { return PlacementCalls::unlink(path); });
  }
  int flush(const std::string& path, bool directory) override {
    return made("flush " + shown(path), [&] { return PlacementCalls::flush(path, directory); });
  }
  int writeFile(const std::string& path, const std::string& text) override {
    return made("write " + shown(path), [&] { return PlacementCalls::writeFile(path, text); });
  }

 private:
  template <class F>
  int made(std::string call, F&& make) {
    calls.push_back(call);
    if (failing(call)) {
      calls.back() += " (failed)";
      errno = EIO;
      return -1;
    }
    return make();
  }

  std::string shown(const std::string& path) const {
    if (path == dir_) return "D";
    if (!path.starts_with(dir_ + "/")) return path;
    std::string rest = path.substr(dir_.size() + 1);
    if (rest.starts_with(".kestrova-")) rest = "F" + rest.substr(std::min(rest.find('/'), rest.size()));
    return "D/" + rest;
  }

  std::string dir_;
  PlacementCalls* before_;
};

std::size_t indexOf(const std::vector<std::string>& calls, const std::string& call) {
  const auto at = std::find(calls.begin(), calls.end(), call);
  EXPECT_NE(at, calls.end()) << "no call \"" << call << "\"";
  return static_cast<std::size_t>(at - calls.begin());
}

// The order a power cut cannot undo: each file brought in is flushed, and
// so is its folder, before the list; the list and the directory are flushed
// before the first move; the directory is flushed after the last rename and
// before the first removal; the list goes last.
void expectOrderThatSurvivesAPowerCut(const std::vector<std::string>& calls) {
  const std::size_t list = indexOf(calls, "rename D/F/placing.new D/F/placing");
  EXPECT_LT(indexOf(calls, "write D/F/placing.new"), list);
  EXPECT_EQ(calls.at(list + 1), "flush D/F");
  EXPECT_EQ(calls.at(list + 2), "flush D");
  std::size_t lastRename = 0, firstRemoval = calls.size();
  for (std::size_t k = 0; k < calls.size(); ++k) {
    const std::string& call = calls[k];
    if (call.starts_with("rename D/F/") && k != list) {
      // "rename D/F/NAME D/NAME": NAME flushed where it lay, before the list.
      const std::string name = call.substr(11, call.find(' ', 11) - 11);
      EXPECT_LT(indexOf(calls, "flush D/F/" + name), indexOf(calls, "flush D/F")) << call;
      EXPECT_GT(k, list + 2) << call;
      lastRename = k;
    }
    if (call.starts_with("rename D/log.")) {
      EXPECT_GT(k, list + 2) << call;
      lastRename = std::max(lastRename, k);
    }
    if (call.starts_with("unlink D/") && call != "unlink D/F/placing") firstRemoval = std::min(firstRemoval, k);
  }
  ASSERT_GT(lastRename, 0u) << "nothing was brought in";
  EXPECT_EQ(calls.at(lastRename + 1), "flush D");
  if (firstRemoval < calls.size()) {
    EXPECT_GT(firstRemoval, lastRename + 1);
    EXPECT_EQ(calls.back(), "unlink D/F/placing");
    EXPECT_EQ(calls.at(calls.size() - 2), "flush D");
  }
}

// A population of a few agents, closed cleanly.
std::string smallPopulation(const TempDir& tmp) {
  const std::string dir = tmp / "pop";
  onCache(dir, [](PopulationCache& cache) {
    withUnit(cache, [](PopulationCache& unit) {
      PopulationBirthDeathDelta founders;
      for (std::int32_t i = 0; i < 4; ++i) founders.newEggsRatings.emplace_back(eggFor(i), 10 * i);
      applyBirthDeathDelta(founders, unit);
      nextTime(unit);
    });
  });
  return dir;
}

// The same, killed after committing what the files lack (the current
// seed written again, and again: each commit a change the log alone holds).
std::string killedPopulation(const TempDir& tmp) {
  const std::string dir = smallPopulation(tmp);
  killedWhileOpen(dir, [](PopulationDatabase& db) {
    DB* seeds = readDVar(db.randomSeedDB);
    const Bytes seed = *dbGetBytes(seeds, nullptr, encodeToDB(std::int32_t{1}));
    for (int k = 0; k < 10; ++k) {
      Transaction txn(db.environment);
      dbPutBytes(seeds, txn.handle(), encodeToDB(std::int32_t{1}), seed);
      txn.commit();
    }
  });
  return dir;
}

std::vector<std::string> recordsOf(const std::string& dir) {
  std::vector<std::string> records;
  for (const char* f : kDatabaseFiles) records.push_back(dumpRecords(dir + "/" + f));
  return records;
}

TEST(Placement, ADecompressedFileIsOnTheDiskBeforeItsArchiveGoes) {
  TempDir tmp;
  const std::string dir = smallPopulation(tmp);
  ASSERT_EQ(runCommand("bzip2 '" + dir + "/genomes'").status, 0);
  RecordedCalls recorded(dir);
  onDatabase(dir, [](PopulationDatabase& db) { (void)readDVar(db.genomeDB); });
  expectOrderThatSurvivesAPowerCut(recorded.calls);
  EXPECT_EQ(recorded.calls,
            (std::vector<std::string>{"flush D/F/genomes", "flush D/F", "write D/F/placing.new",
                                      "rename D/F/placing.new D/F/placing", "flush D/F", "flush D",
                                      "rename D/F/genomes D/genomes", "flush D", "unlink D/genomes.bz2", "flush D",
                                      "unlink D/F/placing"}));
  EXPECT_FALSE(exists(dir + "/genomes.bz2"));
  EXPECT_TRUE(foldersIn(dir).empty());
}

TEST(Placement, WhatRecoveryWroteIsOnTheDiskBeforeItsNameIs) {
  testsupport::Watchdog watchdog(std::chrono::seconds(120));
  TempDir tmp;
  const std::string dir = killedPopulation(tmp);
  RecordedCalls recorded(dir);
  onDatabase(dir, [](PopulationDatabase&) {});
  expectOrderThatSurvivesAPowerCut(recorded.calls);
  // The seeds recovery wrote came in.
  EXPECT_NE(std::find(recorded.calls.begin(), recorded.calls.end(), "rename D/F/randomSeeds D/randomSeeds"),
            recorded.calls.end());
  EXPECT_TRUE(foldersIn(dir).empty());
}

// A move that cannot be made once the list is in place (not a kill: an
// input/output error, a file that cannot be replaced) leaves the list: the
// opening says so, a browser refuses the population naming the builder's
// command, and the next opening completes the moves, the population then
// as an untouched recovery makes it. A flush that fails before the list is
// in place has moved nothing: the folder goes, and every file is as it was.
TEST(Placement, AMoveThatFailsPartWayIsCompletedByTheNextOpening) {
  testsupport::Watchdog watchdog(std::chrono::seconds(240));
  TempDir tmp;
  const std::string killed = killedPopulation(tmp);
  TempDir untouched;
  fs::copy(killed, untouched / "pop");
  onDatabase(untouched / "pop", [](PopulationDatabase&) {});
  const std::vector<std::string> recovered = recordsOf(untouched / "pop");

  const struct {
    const char* what;
    std::function<bool(const std::string&)> failing;
    bool listLeft;
  } cases[] = {
      {"the first file brought in", [](const std::string& c) { return c.starts_with("rename D/F/") && !c.ends_with("placing"); },
       true},
      {"the flush before the removals",
       [seen = 0](const std::string& c) mutable { return c == "flush D" && ++seen == 2; }, true},
      {"the flush of a file to bring in", [](const std::string& c) { return c.starts_with("flush D/F/"); }, false},
      {"the list's own write", [](const std::string& c) { return c.starts_with("write "); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir each;
    const std::string dir = each / "pop";
    fs::copy(killed, dir);
    const auto before = directoryBytes(dir);
    std::string error;
    {
      RecordedCalls recorded(dir);
      recorded.failing = c.failing;
      error = testsupport::errorOf([&] { onDatabase(dir, [](PopulationDatabase&) {}); });
    }
    if (!c.listLeft) {
      EXPECT_NE(error.find(": Input/output error"), std::string::npos) << error;
      EXPECT_EQ(error.find("left unfinished"), std::string::npos) << error;
      expectUnchanged(before, dir);
      continue;
    }
    const std::vector<std::string> folders = foldersIn(dir);
    ASSERT_EQ(folders.size(), 1u);
    const std::string list = dir + "/" + folders.front() + "/placing";
    EXPECT_TRUE(exists(list));
    EXPECT_TRUE(error.ends_with(": Input/output error; the placement is left unfinished: its list of moves (\"" + list +
                                "\") is completed by the next opening by build-population, once the cause is mended"))
        << error;
    EXPECT_TRUE(pendingPlacement(mkStdDBSpec(dir)));
    const OpeningMode browse{PopulationAccess::Browse, false, "CMD"};
    EXPECT_EQ(testsupport::errorOf([&] { openPopulationDatabase(mkStdDBSpec(dir), browse); }),
              dir + ": an opening ended (killed, or a move failed) as it put files in place; `CMD` completes the "
                    "placement");

    LogCapture log;
    onDatabase(dir, [](PopulationDatabase&) {});
    EXPECT_NE(std::find(log.messages().begin(), log.messages().end(),
                        dir + ": an earlier opening ended as it put files in place; the placement is completed"),
              log.messages().end());
    EXPECT_TRUE(foldersIn(dir).empty());
    EXPECT_EQ(recordsOf(dir), recovered);
  }
}

}  // namespace
}  // namespace kestrova
