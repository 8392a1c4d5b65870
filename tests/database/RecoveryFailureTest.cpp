// A recovery that failed, said in words that name what it failed on: read
// from Berkeley DB's diagnostics (each form it writes a log position in) and
// from what the directory holds.

#include "database/RecoveryFailure.h"

#include <db.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "database/PageDamage.h"
#include "database/TempDir.h"

namespace kestrova {
namespace {

using namespace testing_support;

// The failure of an environment's open with recovery in `dir`, with these
// diagnostics of Berkeley DB's.
DbError failedOpen(const std::string& dir, const std::vector<std::string>& diagnostics) {
  for (const std::string& line : diagnostics) noteDbDiagnostic(line);
  return DbError("DB_ENV->open " + dir, DB_RUNRECOVERY);
}

// The log as the opening's inspection found it: files 1 and 2, ending at
// byte 5000 of the second.
LogInspection twoLogFiles() {
  LogInspection log;
  log.files = {1, 2};
  log.end = LogPosition{2, 5000};
  return log;
}

TEST(RecoveryFailure, NamesWhatItFailedOn) {
  struct Case {
    const char* what;
    std::vector<std::string> diagnostics;
    // In the directory besides the two log files (empty ones do).
    std::function<void(const std::string&)> prepare;
    std::string message;  // "DIR" stands for the directory
    bool logAtFault;
  };
  // Berkeley DB's advice, which no message passes on.
  const std::string advice = "BDB0060 PANIC: fatal region error detected; run recovery";
  const std::vector<Case> cases = {
      // A database file that carries a position the log lacks: the file
      // and the log file it names, not another population's log.
      {"a file past the end of the log",
       {"BDB2506 file genomes has LSN 3/463119, past end of log at 2/5000", "BDB1521 Recovery function for LSN 1 131469 failed", advice},
       [](const std::string&) {},
       "DIR/log.0000000003: the log file is missing, yet \"genomes\" carries a change logged in it (at byte 463119): "
       "the commits it held are lost, or \"genomes\" is a later copy than the log (then restore it from a copy taken with the "
       "log) (Berkeley DB: BDB2506 file genomes "
       "has LSN 3/463119, past end of log at 2/5000; BDB1521 Recovery function for LSN 1 131469 failed)",
       true},
      {"a position written as \"LSN record [f][o]\"",
       {"BDB1519 Checkpoint LSN record [2][136765] not found", advice}, [](const std::string&) {},
       "DIR/log.0000000002: recovery failed at byte 136765: the record there does not fit the database files "
       "(Berkeley DB: BDB1519 Checkpoint LSN record [2][136765] not found)",
       true},
      {"a position written as \"LSN f o\"", {"BDB1521 Recovery function for LSN 1 131469 failed", advice},
       [](const std::string&) {},
       "DIR/log.0000000001: recovery failed at byte 131469: the record there does not fit the database files "
       "(Berkeley DB: BDB1521 Recovery function for LSN 1 131469 failed)",
       true},
      // The change does not fit the page it changes: the file whose page
      // carries the position Berkeley DB names is the one that does not fit.
      {"a page older than the change",
       {"BDB0110 Log sequence error: page LSN 1 1592415; previous LSN 2 1931835",
        "BDB1520 Recovery function for LSN 2 2394083 failed on forward pass", advice},
       [](const std::string& d) {
         emptyDatabase(d + "/generations");
         std::string bytes = readFile(d + "/generations");
         const std::uint32_t at[] = {1, 1592415};
         bytes.replace(0, sizeof at, reinterpret_cast<const char*>(at), sizeof at);
         writeFile(d + "/generations", bytes);
       },
       "generations: recovery failed at a change of it in the log (DIR/log.0000000002, byte 2394083): the file does "
       "not fit the log (an older or later copy of it, or another population's: restore it from a copy taken with "
       "the log, or remove it (an index, which the builder rebuilds from the other files)) (Berkeley DB: BDB0110 Log sequence error: page LSN 1 1592415; previous LSN 2 1931835; BDB1520 "
       "Recovery function for LSN 2 2394083 failed on forward pass)",
       true},
      // A log file that is not there is no place to name.
      {"a position in a log file that is not there", {"BDB1521 Recovery function for LSN 7 28 failed", advice},
       [](const std::string&) {},
       "DIR/log.0000000001 to log.0000000002: recovery failed: the log does not fit the database files (Berkeley "
       "DB: BDB1521 Recovery function for LSN 7 28 failed)",
       true},
      {"no position at all", {advice}, [](const std::string&) {},
       "DIR/log.0000000001 to log.0000000002: recovery failed: the log does not fit the database files", true},
      // The file is what is wrong, named before any log position.
      {"a file cut inside its first page", {"BDB1521 Recovery function for LSN 1 131469 failed", advice},
       [](const std::string& d) {
         emptyDatabase(d + "/agents");
         std::filesystem::resize_file(d + "/agents", 100);
       },
       "agents: the file is damaged (cut short at 100 bytes), and is left as it is (recovery of the log failed)",
       false},
      {"an emptied file", {advice}, [](const std::string& d) { writeFile(d + "/landmarks", ""); },
       "landmarks: the file is damaged (empty), and is left as it is (recovery of the log failed)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string dir = tmp.path();
    for (const char* name : {"log.0000000001", "log.0000000002"}) writeFile(dir + "/" + name, "");
    c.prepare(dir);
    std::string message = c.message;
    for (std::size_t at; (at = message.find("DIR")) != std::string::npos;) message.replace(at, 3, dir);
    const DbError failure = failedOpen(dir, c.diagnostics);
    ASSERT_TRUE(isFailedRecovery(failure));
    try {
      const FailedRecovery failed = explainFailedRecovery(mkStdDBSpec(dir), twoLogFiles(), failure);
      EXPECT_EQ(failed.message, message);
      EXPECT_EQ(failed.logAtFault, c.logAtFault);
    } catch (const DamagedFile& e) {
      EXPECT_EQ(std::string(e.what()), message);
      EXPECT_FALSE(c.logAtFault);
    }
  }
}

// A full disk is said as such; a page that failed its checksum (named
// already) and failures other than recovery's go on as they are.
TEST(RecoveryFailure, LeavesOtherFailuresAsTheyAre) {
  TempDir tmp;
  const std::string dir = tmp.path();
  const DbError noRoom = failedOpen(dir, {"BDB0540 write: 0x55, 4096: No space left on device"});
  ASSERT_TRUE(isFailedRecovery(noRoom));
  const FailedRecovery failed = explainFailedRecovery(mkStdDBSpec(dir), twoLogFiles(), noRoom);
  EXPECT_FALSE(failed.logAtFault);
  EXPECT_TRUE(failed.message.ends_with(
      "; the population is as its last commit left it, and an opening once there is room recovers it"))
      << failed.message;
  const DbError other("DB_ENV->open " + dir, EINVAL);
  EXPECT_FALSE(isFailedRecovery(other));
  EXPECT_THROW(explainFailedRecovery(mkStdDBSpec(dir), twoLogFiles(), other), DbError);
}

}  // namespace
}  // namespace kestrova
