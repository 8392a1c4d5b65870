// Berkeley DB's errors: the diagnostics that go with the failing call, and
// only with it; a page that fails its checksum named without the advice to
// run recovery.

#include "database/DBError.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kestrova {
namespace {

std::string failureOf(std::string_view call, int code) {
  try {
    checkDb(call, code);
  } catch (const DbError& e) {
    EXPECT_EQ(e.code(), code);
    return e.what();
  }
  return "<no error>";
}

// A diagnostic noted before a call that succeeded, or that found no record,
// belongs to no failure: a later, unrelated error does not carry it.
TEST(DBError, DiagnosticsBeforeACallThatSucceededAreDropped) {
  const struct {
    const char* what;
    std::function<void()> call;
  } cases[] = {
      {"checkDb", [] { checkDb("DB->put agents", 0); }},
      {"checkDbOn a database", [] { checkDbOn("DB->put", static_cast<DB*>(nullptr), 0); }},
      {"checkDbOn an environment", [] { checkDbOn("DB_ENV->open", static_cast<DB_ENV*>(nullptr), 0); }},
      {"no record", [] { EXPECT_TRUE(isNotFound(DB_NOTFOUND)); }},
      {"dropped", [] { forgetDbDiagnostics(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    noteDbDiagnostic("BDB0001 about an earlier call");
    c.call();
    EXPECT_EQ(failureOf("DB->get genomes", EINVAL), "DB->get genomes: Invalid argument");
  }
  // The call that fails carries what was noted since the last success.
  noteDbDiagnostic("BDB0002 first");
  noteDbDiagnostic("BDB0002 first");  // a repeat counts once
  noteDbDiagnostic("BDB0003 second");
  EXPECT_FALSE(isNotFound(EINVAL));
  EXPECT_EQ(failureOf("DB->get genomes", EINVAL),
            "DB->get genomes: Invalid argument (Berkeley DB: BDB0002 first; BDB0003 second)");
  EXPECT_EQ(failureOf("DB->get genomes", EINVAL), "DB->get genomes: Invalid argument");
}

// The lines Berkeley DB 5.3 reports for a page that fails its checksum (as
// it reports them for a population's file) become one text that names the
// page and the remedy.
TEST(DBError, AChecksumFailureNamesThePageAndTheRemedy) {
  const struct {
    const char* call;
    std::vector<std::string> diagnostics;
    std::string error;
  } cases[] = {
      {"DBcursor->get agents",
       {"BDB0684 checksum error: page 64: catastrophic recovery required",
        "BDB0061 PANIC: BDB0087 DB_RUNRECOVERY: Fatal error, run database recovery",
        "BDB3016 agents: pgin failed for page 64"},
       "DBcursor->get agents: page 64 is damaged (checksum error): restore the file from a copy"},
      {"DB->get agents: record 22",
       {"BDB0684 checksum error: page 14: catastrophic recovery required",
        "BDB0061 PANIC: BDB0087 DB_RUNRECOVERY: Fatal error, run database recovery",
        "BDB3016 agents: pgin failed for page 14"},
       "DB->get agents: record 22: page 14 is damaged (checksum error): restore the file from a copy"},
      // A call on the environment: the page-in line names the file.
      {"DB_ENV->open pop",
       {"BDB0684 checksum error: page 4294967295: catastrophic recovery required",
        "BDB3016 generations: pgin failed for page 4294967295"},
       "DB_ENV->open pop: generations: page 4294967295 is damaged (checksum error): restore the file from a copy"},
      {"DB->open meta", {"BDB0210 pop/meta: metadata page checksum error"},
       "DB->open meta: page 0 is damaged (checksum error): restore the file from a copy"},
      // Other failures keep Berkeley DB's words.
      {"DB->put agents", {"BDB0070 some other failure"},
       "DB->put agents: BDB0087 DB_RUNRECOVERY: Fatal error, run database recovery (Berkeley DB: BDB0070 some "
       "other failure)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    for (const std::string& line : c.diagnostics) noteDbDiagnostic(line);
    EXPECT_EQ(failureOf(c.call, DB_RUNRECOVERY), c.error);
    // Nothing is left for the next error.
    EXPECT_EQ(failureOf("DB->get genomes", EINVAL), "DB->get genomes: Invalid argument");
  }
}

// A write that found no room, reported by its code or, after a panic, only
// in Berkeley DB's lines (as Berkeley DB 5.3 reports them): the call, what
// it ran on and the cause, without the advice to run recovery (the next
// opening recovers), and the cause kept for the opening to tell.
TEST(DBError, AWriteWithoutRoomNamesTheCauseWithoutTheAdviceToRunRecovery) {
  const struct {
    const char* call;
    int code;
    std::vector<std::string> diagnostics;
    std::string error;
  } cases[] = {
      {"DB_TXN->commit pop", ENOSPC, {"BDB0137 write: 0x7f, 75265: No space left on device"},
       "DB_TXN->commit pop: no space left on device (Berkeley DB: BDB0137 write: 0x7f, 75265: No space left on "
       "device)"},
      {"DB->put agents", EFBIG, {}, "DB->put agents: File too large"},
      {"DB_ENV->open pop", DB_RUNRECOVERY,
       {"BDB0137 write: 0x7f, 3394: No space left on device", "BDB0061 PANIC: No space left on device",
        "BDB0060 PANIC: fatal region error detected; run recovery"},
       "DB_ENV->open pop: no space left on device (Berkeley DB: BDB0137 write: 0x7f, 3394: No space left on device; "
       "BDB0061 PANIC: No space left on device)"},
      {"DB->put agents: record 17", DB_RUNRECOVERY,
       {"BDB0093 write: 0x1, 4096: File too large", "BDB0061 PANIC: BDB0087 DB_RUNRECOVERY: Fatal error, run database recovery",
        "BDB1544 process-private: unable to find environment"},
       "DB->put agents: record 17: File too large (Berkeley DB: BDB0093 write: 0x1, 4096: File too large)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    for (const std::string& line : c.diagnostics) noteDbDiagnostic(line);
    try {
      checkDb(c.call, c.code);
      ADD_FAILURE() << "no error";
    } catch (const DbError& e) {
      EXPECT_EQ(e.what(), c.error);
      EXPECT_EQ(e.cause(), DbError::Cause::NoRoom);
      EXPECT_EQ(e.code(), c.code);
      EXPECT_EQ(e.diagnostics(), c.diagnostics);
    }
    EXPECT_EQ(failureOf("DB->get genomes", EINVAL), "DB->get genomes: Invalid argument");
  }
}

}  // namespace
}  // namespace kestrova
