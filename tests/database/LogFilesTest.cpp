// The log files of a population looked at before it is opened: which
// damage loses commits (and is named), which is only a log cut short at its
// end; the marker's record of a clean close; the opening that refuses a
// log at fault, changing nothing, or sets it aside when the loss is
// accepted.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "TestSupport.h"
#include "database/DbDump.h"
#include "database/KilledWriter.h"
#include "database/LogDamage.h"
#include "database/LogFiles.h"
#include "database/MarkerFile.h"
#include "database/PopulationTestUtil.h"
#include "database/TempDir.h"
#include "database/Transaction.h"

namespace kestrova {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// A population whose writer committed `megabytes` of records in units of
// 200 KB and was killed: no checkpoint since its opening, so the records
// are in the log alone, spread over its 8 MB log files.
void commitMegabytes(PopulationDatabase& db, int megabytes, std::size_t unitKilobytes = 200) {
  DB* seeds = readDVar(db.randomSeedDB);
  for (std::size_t i = 0; i < megabytes * 1024 / unitKilobytes; ++i) {
    Transaction txn(db.environment);
    dbPutBytes(seeds, txn.handle(), encodeToDB(static_cast<std::int32_t>(i + 1000)),
               Bytes(unitKilobytes * 1024, static_cast<std::uint8_t>(i)));
    txn.commit();
  }
}

void killedWriter(const std::string& dir, int megabytes, std::size_t unitKilobytes = 200) {
  killedWhileOpen(dir, [&](PopulationDatabase& db) { commitMegabytes(db, megabytes, unitKilobytes); });
}

std::string logPath(const std::string& dir, std::uint32_t n) { return dir + "/" + logFileName(n); }

// Where the records of a log file start, read header by header from the
// first (after the file's own header of 28 bytes) to the zeros after the
// last: each header holds the record's length (header included) in its
// second word.
std::vector<std::size_t> recordStarts(const std::string& path) {
  const std::string bytes = readFile(path);
  std::vector<std::size_t> starts;
  for (std::size_t at = 28; at + 12 <= bytes.size();) {
    std::uint32_t length = 0;
    std::memcpy(&length, bytes.data() + at + 4, sizeof length);
    if (length == 0) break;
    starts.push_back(at);
    at += length;
  }
  return starts;
}

class LogFiles : public testing::Test {
 protected:
  // A copy in `tmp` of a population with three log files, the last one
  // partly filled, whose writer was killed (made once, by the first test
  // that asks: the writer is killed in a death test).
  static std::string killedCopy(const TempDir& tmp) {
    static TempDir killed;
    static const bool made = [] {
      killedWriter(killed / "pop", 18);
      return true;
    }();
    (void)made;
    const std::string dir = tmp / "pop";
    fs::copy(killed / "pop", dir);
    return dir;
  }

  // A copy in `tmp` of a population closed after 10 MB of commits: its
  // closing checkpoint removed "log.0000000001", and the log begins at
  // "log.0000000002" (as every long-lived population's log begins past the
  // first file).
  static std::string closedCopy(const TempDir& tmp) {
    static TempDir closed;
    static const bool made = [] {
      withPopulationDatabase(mkStdDBSpec(closed / "pop"), [](PopulationDatabase& db) { commitMegabytes(db, 10); });
      return true;
    }();
    (void)made;
    const std::string dir = tmp / "pop";
    fs::copy(closed / "pop", dir);
    return dir;
  }
};

TEST_F(LogFiles, AKilledWritersLogIsWholeAndEndsWithoutACheckpoint) {
  TempDir tmp;
  const std::string dir = killedCopy(tmp);
  const LogInspection log = inspectLog(dir);
  EXPECT_EQ(log.files, (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_FALSE(log.fault) << log.fault->file << ": " << log.fault->what;
  EXPECT_FALSE(log.endsWithCheckpoint);
  EXPECT_EQ(markerState(dir), "open\n");
}

// What a disk, a copy or a user can do to the log of a killed writer, and
// what the inspection makes of it.
TEST_F(LogFiles, FaultsThatLoseCommitsAreNamedAndACutEndIsNone) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> damage;
    std::optional<std::string> file;  // the log file named, or no fault
    std::string says;
    bool endLost = false;  // only the log's end is lost
    bool cutTail = false;  // no fault, and the last record cut short is told
  };
  const std::vector<Case> cases = {
      {"the first log removed", [](const std::string& d) { fs::remove(logPath(d, 1)); }, "log.0000000001",
       "the log file is missing (recovery starts there; the log files begin at \"log.0000000002\")"},
      {"a middle log removed", [](const std::string& d) { fs::remove(logPath(d, 2)); }, "log.0000000002",
       "the log file is missing (\"log.0000000001\" and \"log.0000000003\" are there)"},
      {"the middle log emptied", [](const std::string& d) { fs::resize_file(logPath(d, 2), 0); }, "log.0000000002",
       "the log file is empty"},
      {"a header of zeros", [](const std::string& d) { writeFile(logPath(d, 3), std::string(28, '\0') + readFile(logPath(d, 3)).substr(28)); },
       "log.0000000003", "the log file's header does not read"},
      {"16 bytes flipped in the middle of the last log",
       [](const std::string& d) { flipBytes(logPath(d, 3), endOfRecords(logPath(d, 3)) / 2, 16); },
       "log.0000000003", "the log is damaged at byte "},
      {"16 bytes flipped in the middle of the first log",
       [](const std::string& d) { flipBytes(logPath(d, 1), 4 << 20, 16); }, "log.0000000001",
       "the log is damaged at byte "},
      // A last file shorter than the log made it, its records running on to
      // the cut: a copy or a tool cut it, and what it held after is lost.
      {"the last log cut inside its last record",
       [](const std::string& d) { fs::resize_file(logPath(d, 3), endOfRecords(logPath(d, 3)) - 20); },
       "log.0000000003", "the log file is cut short: it holds ", true},
      {"the last log cut after its last record",
       [](const std::string& d) { fs::resize_file(logPath(d, 3), endOfRecords(logPath(d, 3))); }, "log.0000000003",
       "the log file is cut short: it holds ", true},
      // Cut in the zeros after its records: nothing of the log is lost.
      {"the last log cut in the zeros after its records",
       [](const std::string& d) { fs::resize_file(logPath(d, 3), endOfRecords(logPath(d, 3)) + 4096); },
       std::nullopt, ""},
      // What a power cut leaves: the end of the last record never reached
      // the disk. Recovery replays up to the record before it.
      {"the end of the last record never written",
       [](const std::string& d) { zeroFrom(logPath(d, 3), endOfRecords(logPath(d, 3)) - 20); }, std::nullopt, "",
       false, true},
      // The last record damaged, nothing after it: the same as a record cut
      // short in a file that was filled with zeros beforehand.
      {"the last record's bytes flipped",
       [](const std::string& d) { flipBytes(logPath(d, 3), endOfRecords(logPath(d, 3)) - 20, 8); },
       std::nullopt, "", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string dir = killedCopy(tmp);
    c.damage(dir);
    const auto before = directoryBytes(dir);
    const LogInspection log = inspectLog(dir);
    EXPECT_TRUE(directoryBytes(dir) == before) << "a file changed";
    EXPECT_FALSE(log.unfinished);
    if (!c.file) {
      EXPECT_FALSE(log.fault) << log.fault->file << ": " << log.fault->what;
      EXPECT_EQ(log.cutTail.has_value(), c.cutTail);
      // Recovery replays to the end of the last whole record.
      if (c.cutTail) {
        EXPECT_EQ(*log.cutTail, log.end);
      }
      continue;
    }
    ASSERT_TRUE(log.fault);
    EXPECT_EQ(log.fault->file, *c.file);
    EXPECT_EQ(log.fault->what.substr(0, c.says.size()), c.says) << log.fault->what;
    EXPECT_EQ(log.fault->endLost, c.endLost);
  }
}

// A kill between the steps of a switch to a new log file (the file created,
// made as long as a log file, its header written) leaves the new last file
// empty or all zeros after a file that ends complete: no fault, but an
// unfinished file for the opening to set aside. The same file after a log
// that does not end complete, or before the last, is a fault.
TEST_F(LogFiles, AKillAtAFileSwitchLeavesAnUnfinishedLastFile) {
  auto newFile = [](std::uint32_t n, std::string bytes) {
    return [n, bytes](const std::string& d) { writeFile(logPath(d, n), bytes); };
  };
  const std::string zeros(kLogFileBytes, '\0');
  struct Case {
    const char* what;
    std::function<void(const std::string&)> change;
    std::optional<std::uint32_t> unfinished;
    std::string says;  // what is wrong with it, as unfinished or as the fault
    bool fault = false;
  };
  const std::vector<Case> cases = {
      {"a new last file, empty", newFile(4, ""), 4, "the log file is empty"},
      {"a new last file of zeros", newFile(4, zeros), 4, "the log file holds only zeros"},
      {"the last file emptied: the one before ends complete", [](const std::string& d) { fs::resize_file(logPath(d, 3), 0); },
       3, "the log file is empty"},
      // The header written: an ordinary last file without records.
      {"a new last file of zeros after its header",
       [&](const std::string& d) {
         writeFile(logPath(d, 4), headerNaming(readFile(logPath(d, 3)), lastRecordAt(logPath(d, 3))) + zeros.substr(28));
       },
       std::nullopt, ""},
      {"a new empty file after a last record cut short",
       [&](const std::string& d) {
         zeroFrom(logPath(d, 3), endOfRecords(logPath(d, 3)) - 20);
         writeFile(logPath(d, 4), "");
       },
       4, "the log file is empty", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string dir = killedCopy(tmp);
    c.change(dir);
    const auto before = directoryBytes(dir);
    const LogInspection log = inspectLog(dir);
    EXPECT_TRUE(directoryBytes(dir) == before) << "a file changed";
    if (c.fault) {
      ASSERT_TRUE(log.fault);
      EXPECT_EQ(log.fault->file, logFileName(*c.unfinished));
      EXPECT_EQ(log.fault->what, c.says);
      EXPECT_FALSE(log.unfinished);
      continue;
    }
    EXPECT_FALSE(log.fault) << log.fault->file << ": " << log.fault->what;
    ASSERT_EQ(log.unfinished.has_value(), c.unfinished.has_value());
    if (!c.unfinished) continue;
    EXPECT_EQ(log.unfinished->number, *c.unfinished);
    EXPECT_EQ(log.unfinished->what, c.says);
    EXPECT_FALSE(log.endsWithCheckpoint);
  }
}

// A log file put in from another population is named before recovery
// replays it: one that does not go on from the file before it (its header
// names another last record). The two populations' first files are made
// alike and may end alike: then it is the file after the foreign one that
// is found not to go on from it.
TEST_F(LogFiles, ALogFileOfAnotherPopulationIsNamed) {
  TempDir tmp;
  const std::string other = closedCopy(tmp);
  TempDir mine;
  const std::string dir = killedCopy(mine);
  fs::copy_file(logPath(other, 2), logPath(dir, 2), fs::copy_options::overwrite_existing);
  const LogInspection log = inspectLog(dir);
  ASSERT_TRUE(log.fault);
  const std::string before = log.fault->file == "log.0000000002" ? "log.0000000001" : "log.0000000002";
  EXPECT_TRUE(log.fault->file == "log.0000000002" || log.fault->file == "log.0000000003") << log.fault->file;
  EXPECT_TRUE(log.fault->what.starts_with("the log file does not continue \"" + before +
                                          "\" (its header says the last record of that file starts at byte "))
      << log.fault->what;
}

// A last log file of another population whose header was made to name the
// last record of the file before it: the transaction that goes on into it
// from that file names a place there where no record of it starts (and
// recovery would fail at the file before, or replay the other population's
// records).
TEST(LogFilesOfTwoPopulations, OneWhoseHeaderFitsIsNamedByItsTransactions) {
  TempDir pair;
  killedWriter(pair / "a", 18);
  killedWriter(pair / "b", 18, 150);
  const std::string dir = pair / "a";
  ASSERT_TRUE(exists(logPath(dir, 3)));
  ASSERT_TRUE(exists(logPath(pair / "b", 3)));
  const std::string other = readFile(logPath(pair / "b", 3));
  writeFile(logPath(dir, 3), headerNaming(other, lastRecordAt(logPath(dir, 2))) + other.substr(28));
  const LogInspection log = inspectLog(dir);
  ASSERT_TRUE(log.fault);
  EXPECT_EQ(log.fault->file, "log.0000000003");
  EXPECT_TRUE(log.fault->what.starts_with("the log file does not continue \"log.0000000002\" (its record at byte "))
      << log.fault->what;
  EXPECT_TRUE(log.fault->what.ends_with(" of that file, which holds no record of it there): one of the two is not this "
                                        "population's log (another population's?)"))
      << log.fault->what;
}

// Two logs whose records start at the same places (the same work, in units
// of the same sizes) pass the headers and the places their transactions
// name in the file before; not the transactions themselves. The record of
// the last file that first continues a transaction from the file before,
// made to belong to another transaction (its checksum made to fit), is
// named.
TEST_F(LogFiles, ATransactionGoingOnIntoAFileIsMatchedByItsIdNotOnlyItsPlace) {
  TempDir tmp;
  const std::string dir = killedCopy(tmp);
  const std::string path = logPath(dir, 3);
  const std::string bytes = readFile(path);
  auto word = [&](std::size_t at) {
    std::uint32_t w = 0;
    std::memcpy(&w, bytes.data() + at, sizeof w);
    return w;
  };
  // A record's data: its type, its transaction, the place (file, offset) of
  // that transaction's record before it.
  std::optional<std::size_t> record;
  for (std::size_t at : recordStarts(path))
    if (word(at + 12 + 4) != 0 && word(at + 12 + 8) == 2) {
      record = at;
      break;
    }
  ASSERT_TRUE(record);
  const std::uint32_t previous = word(*record + 12 + 12);
  ASSERT_FALSE(inspectLog(dir).fault);
  rewriteRecordWord(path, *record, 4, word(*record + 12 + 4) + 1);
  const LogInspection log = inspectLog(dir);
  ASSERT_TRUE(log.fault);
  EXPECT_EQ(log.fault->file, "log.0000000003");
  EXPECT_EQ(log.fault->what, "the log file does not continue \"log.0000000002\" (its record at byte " +
                                 std::to_string(*record) + " continues a transaction at byte " +
                                 std::to_string(previous) +
                                 " of that file, which holds no record of it there): one of the two is not this "
                                 "population's log (another population's?)");
}

// A log file written under another number (another population's put in as
// the last one, say) names, as places before its records, places at or
// after them: its transactions' records before them, its checkpoints'
// starts. Its records, made so (their checksums made to fit), are named,
// with the file before when there is one; of two such faults, the first in
// log order. A checkpoint may say recovery starts at itself (one taken
// first thing in a new log file, with no file open, does): no fault.
TEST_F(LogFiles, ARecordNamingAPlaceAtOrAfterItselfAsTheOneBeforeIsNamed) {
  // The 32-bit word at byte `at` of a file's bytes.
  auto wordOf = [](const std::string& bytes, std::size_t at) {
    std::uint32_t w = 0;
    std::memcpy(&w, bytes.data() + at, sizeof w);
    return w;
  };
  // The first record after the one at `after` whose transaction is another
  // one (and not none).
  auto otherTransactionAfter = [&](const std::string& path, std::size_t after) {
    const std::string bytes = readFile(path);
    const std::uint32_t txn = wordOf(bytes, after + 12 + 4);
    for (std::size_t at : recordStarts(path))
      if (at > after && wordOf(bytes, at + 12 + 4) != 0 && wordOf(bytes, at + 12 + 4) != txn) return at;
    ADD_FAILURE() << "no record of another transaction follows";
    return std::size_t{0};
  };
  // The first record of log 3 that continues a transaction from log 2, and
  // its data's words: type, transaction, the place (file, offset) of that
  // transaction's record before it.
  auto continuing = [](const std::string& path) {
    const std::string bytes = readFile(path);
    for (std::size_t at : recordStarts(path)) {
      std::uint32_t txn = 0, file = 0;
      std::memcpy(&txn, bytes.data() + at + 12 + 4, 4);
      std::memcpy(&file, bytes.data() + at + 12 + 8, 4);
      if (txn != 0 && file == 2) return at;
    }
    ADD_FAILURE() << "no transaction goes on from log 2";
    return std::size_t{0};
  };
  const std::string killedFollows = "one of the two is not this population's log (another population's?)";
  // Makes the record at `at` of log 3 of a killed copy go on from itself;
  // the fault that names it.
  auto goingOnFromItself = [&](const std::string& path, std::size_t at) {
    rewriteRecordWord(path, at, 8, 3);
    rewriteRecordWord(path, at, 12, static_cast<std::uint32_t>(at));
    return "the log file does not continue \"log.0000000002\" (its record at byte " + std::to_string(at) +
           " continues a transaction at byte " + std::to_string(at) +
           " of \"log.0000000003\", which does not come before it): " + killedFollows;
  };
  struct Case {
    const char* what;
    std::function<std::string(const TempDir&)> population;
    // Changes the log; the fault it leads to in "log.0000000003" (killed)
    // or "log.0000000001" (closed), or nothing for none.
    std::function<std::string(const std::string&)> change;
  };
  const std::vector<Case> cases = {
      {"a transaction going on from a later file",
       [](const TempDir& t) { return LogFiles::killedCopy(t); },
       [&](const std::string& d) {
         const std::string path = logPath(d, 3);
         const std::size_t at = continuing(path);
         std::uint32_t offset = 0;
         std::memcpy(&offset, readFile(path).data() + at + 12 + 12, 4);
         rewriteRecordWord(path, at, 8, 4);
         return "the log file does not continue \"log.0000000002\" (its record at byte " + std::to_string(at) +
                " continues a transaction at byte " + std::to_string(offset) +
                " of \"log.0000000004\", which does not come before it): " + killedFollows;
       }},
      {"a transaction going on from the record itself",
       [](const TempDir& t) { return LogFiles::killedCopy(t); },
       [&](const std::string& d) { return goingOnFromItself(logPath(d, 3), continuing(logPath(d, 3))); }},
      // Two faults: a transaction going on from log 2 made another one's
      // (no record of it there), and a later record going on from itself.
      {"a record going on from another transaction's before one going on from itself",
       [](const TempDir& t) { return LogFiles::killedCopy(t); },
       [&](const std::string& d) {
         const std::string path = logPath(d, 3);
         const std::size_t first = continuing(path), second = otherTransactionAfter(path, first);
         const std::string bytes = readFile(path);
         const std::uint32_t previous = wordOf(bytes, first + 12 + 12);
         rewriteRecordWord(path, first, 4, wordOf(bytes, first + 12 + 4) + 1);
         goingOnFromItself(path, second);
         return "the log file does not continue \"log.0000000002\" (its record at byte " + std::to_string(first) +
                " continues a transaction at byte " + std::to_string(previous) +
                " of that file, which holds no record of it there): " + killedFollows;
       }},
      // The same two faults the other way round: the record going on from
      // itself first, a later one of another transaction going on from
      // the place in log 2 where the first one's transaction went on from.
      {"a record going on from itself before one going on from another transaction's",
       [](const TempDir& t) { return LogFiles::killedCopy(t); },
       [&](const std::string& d) {
         const std::string path = logPath(d, 3);
         const std::size_t first = continuing(path), second = otherTransactionAfter(path, first);
         const std::uint32_t previous = wordOf(readFile(path), first + 12 + 12);
         rewriteRecordWord(path, second, 8, 2);
         rewriteRecordWord(path, second, 12, previous);
         return goingOnFromItself(path, first);
       }},
      {"a checkpoint starting at itself",
       [](const TempDir& t) {
         withPopulationDatabase(mkStdDBSpec(t / "pop"), [](PopulationDatabase&) {});
         return t / "pop";
       },
       [&](const std::string& d) {
         const std::string path = logPath(d, 1);
         EXPECT_EQ(logFilesIn(d), std::vector<std::uint32_t>{1});
         const std::uint32_t at = lastRecordAt(path);
         EXPECT_EQ(wordOf(readFile(path), at + 12), 11u) << "the last record is no checkpoint";
         rewriteRecordWord(path, at, 16, 1);
         rewriteRecordWord(path, at, 20, at);
         return std::string();
       }},
      // A closed population's log ends with the closing checkpoint; its
      // only file is the first one present.
      {"a checkpoint starting in a later file",
       [](const TempDir& t) {
         withPopulationDatabase(mkStdDBSpec(t / "pop"), [](PopulationDatabase& db) { commitMegabytes(db, 1); });
         return t / "pop";
       },
       [&](const std::string& d) {
         const std::string path = logPath(d, 1);
         EXPECT_EQ(logFilesIn(d), std::vector<std::uint32_t>{1});
         const std::uint32_t at = lastRecordAt(path);
         std::uint32_t type = 0, offset = 0;
         std::memcpy(&type, readFile(path).data() + at + 12, 4);
         std::memcpy(&offset, readFile(path).data() + at + 12 + 20, 4);
         EXPECT_EQ(type, 11u) << "the last record is no checkpoint";
         rewriteRecordWord(path, at, 16, 2);
         return "the log file is not where its records were written (its checkpoint at byte " + std::to_string(at) +
                " says recovery starts at byte " + std::to_string(offset) +
                " of \"log.0000000002\", which does not come before it): it is not this population's log (another "
                "population's?), or was renamed";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string dir = c.population(tmp);
    ASSERT_FALSE(inspectLog(dir).fault);
    const std::string says = c.change(dir);
    const LogInspection log = inspectLog(dir);
    if (says.empty()) {
      EXPECT_FALSE(log.fault) << log.fault->file << ": " << log.fault->what;
      EXPECT_TRUE(log.endsWithCheckpoint);
      EXPECT_FALSE(log.registrations.empty());
      continue;
    }
    ASSERT_TRUE(log.fault);
    EXPECT_EQ(log.fault->file, logFileName(logFilesIn(dir).back()));
    EXPECT_EQ(log.fault->what, says);
    // Its records are another log's: they tell nothing of the files' ids.
    EXPECT_TRUE(log.registrations.empty());
  }
}

// After a clean close the log's last registrations are the closings of the
// files it was written with, before the closing checkpoint: each file's id.
TEST(LogFilesOfAClosedPopulation, RegisterEveryFileWithItsId) {
  TempDir tmp;
  const std::string dir = tmp / "pop";
  withPopulationDatabase(mkStdDBSpec(dir), [](PopulationDatabase& db) { openEveryDatabase(db); });
  const LogInspection log = inspectLog(dir);
  ASSERT_FALSE(log.fault);
  const auto registered = lastRegistrations(log);
  ASSERT_EQ(registered.size(), 6u);
  for (const char* f : kDatabaseFiles) {
    SCOPED_TRACE(f);
    ASSERT_TRUE(registered.count(f));
    EXPECT_EQ(registered.at(f).file.id, readFileId(dir, f));
    EXPECT_LT(registered.at(f).at, log.end);
  }
}

// A log whose records name the database files with ids the files do not
// carry: recovery would pass over its records in silence. Two writers
// killed with a log file each, the logs swapped.
TEST(LogFilesOfTwoPopulations, SwappedAreNamed) {
  TempDir pair;
  killedWriter(pair / "a", 1);
  killedWriter(pair / "b", 1);
  fs::copy_file(pair / "b/log.0000000001", pair / "a/log.0000000001", fs::copy_options::overwrite_existing);
  const auto before = directoryBytes(pair / "a");
  const LogInspection log = inspectLog(pair / "a");
  EXPECT_TRUE(directoryBytes(pair / "a") == before) << "a file changed";
  ASSERT_TRUE(log.fault);
  EXPECT_EQ(log.fault->file, "log.0000000001");
  EXPECT_TRUE(log.fault->what.starts_with("the log records changes of \"")) << log.fault->what;
  EXPECT_TRUE(log.fault->what.ends_with("\" does not carry: the log and the database files are not of one population (a "
                                        "file put in from elsewhere, to be restored from a copy taken with the log, or the log of "
                                        "another population)"))
      << log.fault->what;
}

// Damage is named in the file that holds the record that does not read,
// before any verdict that needs the checkpoint the walk did not reach; a
// last file cut short, however soon after its header, is no fault.
TEST_F(LogFiles, DamageIsNamedWhereTheRecordIsAndANewFileCutShortIsNone) {
  const std::string damaged = "the log is damaged at byte ";
  const std::string recordsAfter = ": the record there does not read, and records after it do";
  // The offset of the last record of the file before `n`: the first word of
  // `n`'s header, which names it as its previous record.
  auto lastRecordBefore = [](const std::string& d, std::uint32_t n) {
    std::uint32_t at = 0;
    std::memcpy(&at, readFile(logPath(d, n)).data(), sizeof at);
    return std::to_string(at);
  };
  struct Case {
    const char* what;
    std::function<std::string(const TempDir&)> population;
    std::function<void(const std::string&)> damage;
    std::optional<std::string> file;  // the log file named, or no fault
    std::function<std::string(const std::string&)> says;  // of the undamaged copy
  };
  const auto killed = &LogFiles::killedCopy;
  const auto closed = &LogFiles::closedCopy;
  const std::vector<Case> cases = {
      {"the first record of a log that begins past the first file flipped", closed,
       [](const std::string& d) {
         ASSERT_EQ(logFilesIn(d), std::vector<std::uint32_t>{2});
         flipBytes(logPath(d, 2), 28 + 12, 8);
       },
       "log.0000000002", [&](const std::string&) { return damaged + "28" + recordsAfter; }},
      {"the last record of the first log flipped", killed,
       [](const std::string& d) { flipBytes(logPath(d, 1), endOfRecords(logPath(d, 1)) - 20, 8); }, "log.0000000001",
       [&](const std::string& d) { return damaged + lastRecordBefore(d, 2) + recordsAfter; }},
      {"the first record of the middle log flipped", killed,
       [](const std::string& d) { flipBytes(logPath(d, 2), 28 + 12, 8); }, "log.0000000002",
       [&](const std::string&) { return damaged + "28" + recordsAfter; }},
      // One record that reads after the damage: recovery would stop at the
      // damage and drop it, and it is the commit of the last unit.
      {"the record before the last one flipped", killed,
       [](const std::string& d) {
         const std::vector<std::size_t> starts = recordStarts(logPath(d, 3));
         ASSERT_GE(starts.size(), 2u);
         const std::size_t before = starts[starts.size() - 2], last = starts.back();
         ASSERT_GE(last - before, 12u + 8u);
         flipBytes(logPath(d, 3), before + 12 + (last - before - 12) / 2 - 2, 4);
       },
       "log.0000000003",
       [&](const std::string& d) {
         const std::vector<std::size_t> starts = recordStarts(logPath(d, 3));
         return damaged + std::to_string(starts.at(starts.size() - 2)) + recordsAfter;
       }},
      {"the middle log cut inside its first record", killed,
       [](const std::string& d) { fs::resize_file(logPath(d, 2), 28 + 1000); }, "log.0000000002",
       [&](const std::string&) { return damaged + "28" + recordsAfter; }},
      // A power cut just after the log moved on to a new file: the new
      // file's first record written in part, or not at all.
      {"a new last log whose first record was written in part", killed,
       [](const std::string& d) {
         fs::remove(logPath(d, 3));
         zeroFrom(logPath(d, 2), 28 + 1000);
       },
       std::nullopt, nullptr},
      {"a new last log written up to its header", killed,
       [](const std::string& d) {
         fs::remove(logPath(d, 3));
         zeroFrom(logPath(d, 2), 28);
       },
       std::nullopt, nullptr},
      // The same, cut by a copy or a tool: shorter than the log made it.
      {"a new last log cut inside its first record", killed,
       [](const std::string& d) {
         fs::remove(logPath(d, 3));
         fs::resize_file(logPath(d, 2), 28 + 1000);
       },
       "log.0000000002",
       [&](const std::string&) {
         return "the log file is cut short: it holds 1028 bytes, where the log made it " +
                std::to_string(kLogFileBytes - 1) +
                " bytes long, and its records run on to its end (the last whole one ends at byte 28): the commits "
                "after that are lost";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string dir = c.population(tmp);
    const std::string says = c.says ? c.says(dir) : "";
    c.damage(dir);
    const LogInspection log = inspectLog(dir);
    if (!c.file) {
      EXPECT_FALSE(log.fault) << log.fault->file << ": " << log.fault->what;
      continue;
    }
    ASSERT_TRUE(log.fault);
    EXPECT_EQ(log.fault->file, *c.file);
    EXPECT_EQ(log.fault->what, says);
  }
}

TEST_F(LogFiles, ADamagedRecordIsPlacedWhereItStarts) {
  TempDir tmp;
  const std::string dir = killedCopy(tmp);
  const std::size_t at = endOfRecords(logPath(dir, 3)) / 2;
  flipBytes(logPath(dir, 3), at, 1);
  const LogInspection log = inspectLog(dir);
  ASSERT_TRUE(log.fault);
  // The record holding the byte starts at most one record (200 KB and its
  // header) before it.
  const std::string prefix = "the log is damaged at byte ";
  ASSERT_EQ(log.fault->what.rfind(prefix, 0), 0u) << log.fault->what;
  const std::size_t start = std::stoul(log.fault->what.substr(prefix.size()));
  EXPECT_LE(start, at);
  EXPECT_GT(start + 205 * 1024, at);
}

// Accepting the loss: the log files are renamed out of the way (a name
// taken by an earlier loss gets a number), and the database files are taken
// as they are.
TEST_F(LogFiles, AnAcceptedLossSetsTheLogFilesAside) {
  TempDir tmp;
  const std::string dir = killedCopy(tmp);
  fs::remove(logPath(dir, 2));
  writeFile(dir + "/lost.log.0000000001", "an earlier loss");
  const std::string log3 = readFile(logPath(dir, 3));
  try {
    openPopulationDatabase(mkStdDBSpec(dir));
    ADD_FAILURE() << "opened";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              dir + "/log.0000000002: the log file is missing (\"log.0000000001\" and \"log.0000000003\" are there); "
                    "the population was not closed cleanly, so its database files may lack commits that only the log holds. "
                    "Restore the log files from a copy of the population, or accept the loss: `build-population " +
                    dir + " PROBLEM --generations 0 --accept-lost-log` sets the log files aside (as \"lost.log.*\") "
                          "and takes the database files as they are");
  }
  withPopulationDatabase(
      mkStdDBSpec(dir), [](PopulationDatabase& db) { EXPECT_NE(readDVar(db.metaDB), nullptr); },
      OpeningMode{PopulationAccess::Write, true, ""});
  EXPECT_EQ(readFile(dir + "/lost.log.0000000001"), "an earlier loss");
  EXPECT_TRUE(exists(dir + "/lost.log.0000000001.1"));
  EXPECT_EQ(readFile(dir + "/lost.log.0000000003"), log3);
  EXPECT_EQ(markerState(dir), "closed\n");
  // A log of its own from now on.
  EXPECT_FALSE(inspectLog(dir).fault);
  EXPECT_TRUE(inspectLog(dir).endsWithCheckpoint);
}

// The marker and the log after a clean close, and the marker before the
// closing was recorded.
TEST(LogFilesOfAClosedPopulation, EndWithACheckpointAndTheMarkerSaysClosed) {
  TempDir tmp;
  const std::string dir = tmp / "pop";
  withPopulationDatabase(mkStdDBSpec(dir), [&](PopulationDatabase&) {
    EXPECT_EQ(markerState(dir), "open\n");
  });
  const LogInspection log = inspectLog(dir);
  EXPECT_EQ(log.files, std::vector<std::uint32_t>{1});
  EXPECT_FALSE(log.fault);
  EXPECT_TRUE(log.endsWithCheckpoint);
  EXPECT_EQ(markerState(dir), "closed\n");
  EXPECT_FALSE(inspectLog(tmp.path()).fault);
  EXPECT_TRUE(inspectLog(tmp.path()).files.empty());
}

// The marker's first line tells the closing; the lines after it, the
// files' ids. Markers from before hold the first line alone.
TEST(MarkerFile, TellsHowThePopulationWasLastClosedAndTheFilesIds) {
  const std::string agentsId = "00112233445566778899aabbccddeeff01234567";
  const std::string metaId = "fedcba98765432100123456789abcdef00000001";
  FileId agents{}, meta{};
  for (std::size_t i = 0; i < agents.size(); ++i) {
    agents[i] = static_cast<std::uint8_t>(std::stoi(agentsId.substr(2 * i, 2), nullptr, 16));
    meta[i] = static_cast<std::uint8_t>(std::stoi(metaId.substr(2 * i, 2), nullptr, 16));
  }
  const std::string idLines = "file-id " + agentsId + " agents\nfile-id " + metaId + " meta\n";
  struct Case {
    std::optional<std::string> content;  // nothing: no marker
    LastClosing closing;
    RecordedFileIds ids;
  };
  const Case cases[] = {
      {"closed\n", LastClosing::Clean, {}},
      {"open\n", LastClosing::Unclean, {}},
      {"", LastClosing::Unknown, {}},
      {"stale contents", LastClosing::Unclean, {}},
      {"closed", LastClosing::Unclean, {}},
      {std::string(100, 'x'), LastClosing::Unclean, {}},
      {std::nullopt, LastClosing::Unknown, {}},
      {"closed\n" + idLines, LastClosing::Clean, {{"agents", agents}, {"meta", meta}}},
      {"open\n" + idLines, LastClosing::Unclean, {{"agents", agents}, {"meta", meta}}},
      // Lines that record no id are passed over; so is a last line cut short.
      {"closed\nfile-id 0011 agents\nfile-id " + agentsId.substr(0, 39) + "g agents\nfile-id " + metaId +
           " meta\nfile-id " + agentsId + " agen",
       LastClosing::Clean,
       {{"meta", meta}}},
      // An id line is no closing.
      {idLines, LastClosing::Unclean, {{"meta", meta}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content.value_or("(no marker)"));
    TempDir tmp;
    if (c.content) writeFile(tmp / "DoNotIndex", *c.content);
    EXPECT_EQ(PopulationLock::toBrowse(tmp.path()).lastClosing(), c.closing);
    EXPECT_EQ(PopulationLock::toBrowse(tmp.path()).recordedFileIds(), c.ids);
    EXPECT_EQ(PopulationLock::toWrite(tmp.path()).lastClosing(), c.closing);
    EXPECT_EQ(exists(tmp / "DoNotIndex"), c.content.has_value());
  }
  TempDir tmp;
  PopulationLock writer = PopulationLock::toWrite(tmp.path());
  writer.ensureMarker();
  EXPECT_EQ(readFile(tmp / "DoNotIndex"), "");
  writer.markOpen();
  EXPECT_EQ(readFile(tmp / "DoNotIndex"), "open\n");
  writer.recordFileId("meta", meta);
  writer.recordFileId("agents", agents);
  writer.markClosed();
  EXPECT_EQ(readFile(tmp / "DoNotIndex"), "closed\n" + idLines);
  writer.noteNewestLog(12);
  writer.markOpen();
  EXPECT_EQ(readFile(tmp / "DoNotIndex"), "open\n" + idLines + "newest-log log.0000000012\n");
  writer.noteShortLog(12);
  writer.markOpen();
  EXPECT_EQ(readFile(tmp / "DoNotIndex"),
            "open\n" + idLines + "newest-log log.0000000012\nshort-log log.0000000012\n");
  // Read back, as the next opening reads it; a line that names no log file
  // of ten digits is passed over.
  writer.release();
  EXPECT_EQ(PopulationLock::toBrowse(tmp.path()).newestLog(), std::optional<std::uint32_t>(12));
  EXPECT_EQ(PopulationLock::toBrowse(tmp.path()).shortLog(), std::optional<std::uint32_t>(12));
  EXPECT_EQ(PopulationLock::toBrowse(tmp.path()).recordedFileIds(), (RecordedFileIds{{"agents", agents}, {"meta", meta}}));
  for (const std::string line : {"newest-log log.12", "newest-log log.0000000000", "newest-log log.00000000x2",
                                  "newest-log 0000000012", "newest-log log.99999999999"}) {
    writeFile(tmp / "DoNotIndex", "open\n" + line + "\n");
    EXPECT_EQ(PopulationLock::toBrowse(tmp.path()).newestLog(), std::nullopt) << line;
  }
}

// Locking creates nothing, and keeps a second opener out, with a marker or
// without one; so does a process that locks only the marker (as earlier
// versions did).
TEST(MarkerFile, LockingCreatesNothingAndKeepsASecondOpenerOut) {
  auto refused = [](const std::function<void()>& lock) {
    try {
      lock();
      return std::string("locked twice");
    } catch (const Error& e) {
      return std::string(e.what());
    }
  };
  for (bool marker : {false, true}) {
    SCOPED_TRACE(marker ? "with a marker" : "without a marker");
    TempDir tmp;
    if (marker) writeFile(tmp / "DoNotIndex", "closed\n");
    {
      const PopulationLock first = PopulationLock::toBrowse(tmp.path());
      EXPECT_EQ(exists(tmp / "DoNotIndex"), marker);
      const std::string busy = tmp.path() + ": the population is already open in another process";
      EXPECT_EQ(refused([&] { PopulationLock::toWrite(tmp.path()); }), busy);
      EXPECT_EQ(refused([&] { PopulationLock::toBrowse(tmp.path()); }), busy);
    }
    PopulationLock writer = PopulationLock::toWrite(tmp.path());
    writer.ensureMarker();
    writer.release();
    // An earlier version's lock: the marker alone.
    const int fd = ::open((tmp / "DoNotIndex").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_NE(refused([&] { PopulationLock::toWrite(tmp.path()); }).find("already open in another process"),
              std::string::npos);
    ::close(fd);
  }
}

// The log's file size and buffer: a generation's log written in one write,
// a flush only at every 8 MB.
TEST(LogFilesOfAClosedPopulation, AreMadeWithTheirOwnSizeAndBuffer) {
  TempDir tmp;
  const std::string dir = tmp / "pop";
  withPopulationDatabase(mkStdDBSpec(dir), [](PopulationDatabase& db) {
    u_int32_t bufferBytes = 0;
    ASSERT_EQ(db.environment->get_lg_bsize(db.environment, &bufferBytes), 0);
    EXPECT_EQ(bufferBytes, 1u << 20);
  });
  // The file's header: its size in the third word of the header record's data.
  const std::string header = readFile(logPath(dir, 1)).substr(0, 28);
  std::uint32_t fileBytes = 0;
  std::memcpy(&fileBytes, header.data() + 20, sizeof fileBytes);
  EXPECT_EQ(fileBytes, 8u << 20);
}

}  // namespace
}  // namespace kestrova
