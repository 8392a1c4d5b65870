#pragma once
// Failures of the population database and the labelled-step error report.
//
// `DbError` carries a Berkeley DB error code together with the call that
// returned it and the database file (or environment directory) it ran on:
// "DB->put agents: Input/output error", followed by the diagnostic lines
// Berkeley DB itself reported while the failing call ran (its error
// callback, `noteDbDiagnostic`): "DB_ENV->open pop: BDB0087 DB_RUNRECOVERY:
// Fatal error, run database recovery (Berkeley DB: ...: File too large)".
// A page that fails its checksum is named instead, without Berkeley DB's
// advice to run recovery (recovery cannot mend it; a copy can):
// "DBcursor->get agents: page 64 is damaged (checksum error): restore the
// file from a copy". A write that found no room (ENOSPC; EFBIG under a
// file-size limit), which Berkeley DB may report as a panic, is named by
// its cause, "no space left on device" or "File too large", without that
// advice either (the next opening recovers, once there is room):
// "DB_TXN->commit pop: no space left on device (Berkeley DB: ...)".
// `FatalError` is the one way a population operation ends the
// program: it travels outward as an ordinary exception, so every bracket on
// the way closes its databases and the environment, and the program's top
// level (`runToExitCode`) turns it into the process's exit code. Nothing in
// the population database calls exit() while a population is open.
//
// `withDBErrorReport(label, step)` runs a step; when the step throws, it logs
// one error line "At <label> caught <text>" and rethrows the very same
// exception object. Nested steps therefore log once per label, innermost
// first, and the caller receives the original exception.
//
// Thread safety: plain functions and immutable exception values.

#include <db.h>

#include <atomic>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "support/Error.h"
#include "support/Logging.h"

namespace kestrova {

class DbError : public Error {
 public:
  // "<call>: <Berkeley DB's text for code>"
  DbError(std::string_view call, int code);
  int code() const { return code_; }
  // What the message names beyond Berkeley DB's words.
  enum class Cause {
    Reported,     // Berkeley DB's text for the code, and its diagnostics
    DamagedPage,  // a page that failed its checksum
    NoRoom,       // a write found no room (a full disk, a file-size limit)
  };
  Cause cause() const { return cause_; }
  // Berkeley DB's diagnostics of the failing call, as it reported them.
  const std::vector<std::string>& diagnostics() const { return diagnostics_; }

 private:
  struct Text {
    Cause cause;
    std::vector<std::string> diagnostics;
    std::string message;
  };
  DbError(Text text, int code);

  int code_;
  Cause cause_;
  std::vector<std::string> diagnostics_;
};

// Throws DbError(call, code) unless code is 0. A successful call drops the
// diagnostics noted before it: they belonged to calls that did not fail.
void checkDb(std::string_view call, int code);

// Whether a call answered DB_NOTFOUND: no record, which is no failure, so
// the diagnostics noted before it are dropped as after a success.
bool isNotFound(int code);

// Keeps one diagnostic line of Berkeley DB (the environment's error
// callback calls it) for the DbError of the failing call on this thread. The
// first few lines are kept; they name the cause, later ones its outcome.
void noteDbDiagnostic(std::string line);
// Drops the diagnostics kept so far: after a call whose outcome is not
// reported (a result such as DB_NOTFOUND, a close whose failure is ignored),
// so that they are never attached to a later, unrelated error.
void forgetDbDiagnostics();
// The error callback of every environment and database handle: logs the
// line at debug level ("Berkeley DB: ...") and keeps it (noteDbDiagnostic).
void forwardDbMessage(const DB_ENV* env, const char* prefix, const char* message);

// Whether a diagnostic is Berkeley DB's advice to run recovery ("...: Fatal
// error, run database recovery", "...; run recovery"), or what follows from
// a panic ("process-private: unable to find environment"), rather than a
// cause.
bool advisesRecovery(const std::string& line);

// Whether the environment has panicked (after a page that failed its
// checksum, for one): every later call then fails with DB_RUNRECOVERY.
bool environmentPanicked(DB_ENV* env);

// The call and what it ran on, for DbError: "DB->put agents" (the database's
// file name), "DB_ENV->open pop/dir" (the environment's home directory).
std::string dbCallOn(std::string_view call, DB* db);
// The database's file name as messages name it: "agents", or the name
// `showDatabaseAs` gave it; empty when unknown.
std::string dbFileName(DB* db);

// A database file opened from a copy elsewhere (a ".bz2" copy decompressed
// into a folder of the opening's own) is named in every message as the
// population directory holds it: `db` (a handle not yet opened, or open) is
// named `shown` ("agents.bz2") by dbFileName and the calls named after it,
// and Berkeley DB's diagnostics that name the copy's path `openedAs` name
// `shown` in its place (the copy is gone when the program ends, and its
// path tells the user nothing).
void showDatabaseAs(DB* db, const std::string& openedAs, const std::string& shown);
std::string dbCallOn(std::string_view call, DB_ENV* env);

// Throws the failure of a call on a database unless code is 0
// (failDbOn); the name is looked up only on failure.
void checkDbOn(std::string_view call, DB* db, int code);
// The failure of `call` (which names the database) on the database: a page
// that Berkeley DB cannot find (DB_PAGE_NOTFOUND) is damage of the file,
// found after the opening looked at it (the file cut short, or replaced by
// another whose pages lead elsewhere), and raises DamagedFile naming the
// file: "agents: page 2685 and those after it cannot be found: the file is
// damaged (cut short at 11000000 bytes), and is left as it is" when the file
// now ends before the pages Berkeley DB knows of, "agents: a page cannot be
// found: the file is damaged, and is left as it is" otherwise. Any other
// code raises DbError(call, code).
[[noreturn]] void failDbOn(std::string_view call, DB* db, int code);
void checkDbOn(std::string_view call, DB_ENV* env, int code);

// A database file that a disk or a copy damaged, found where a read met the
// damage (SearchPath.h, Cursor.h, failDbOn). The message names the file and the place.
// The population as a whole is not to be used on: its owner closes it
// without writing its cache back (a writer's close still checkpoints what
// was committed before).
class DamagedFile : public Error {
 public:
  using Error::Error;
};

// An opening ended on request (OpeningMode::stop, raised by a program that
// is ending) before it was done: nothing was opened, and what it had made
// is removed. Not a failure of the population.
class OpeningStopped : public Error {
 public:
  using Error::Error;
};

// The steps of an opening's look at the population (FileCheck.h), each of
// which reads the stop flag as it goes.
enum class LookStage {
  FileIds,  // the first page of each file (FileIdCheck.h)
  Log,      // the records of the log files, a few hundred at a time (LogFiles.h)
  Pages,    // every page of each file, a piece at a time (PageCheck.h)
  Records,  // the first and the last record of each file, and the records "meta" bounds
  Living,   // the agents "meta" lists as living, one at a time
};

// A stop point of the look: raises OpeningStopped once `stop` is raised
// ("the opening was stopped as it looked at the living agents"). An opening
// without a flag (null: the builder's, which nobody stops) reads none, and
// pays nothing more. Read between pages and between records, so that a
// program that is ending is not held by the look at a large population
// (seconds); DBServer.h takes the stop for no failure.
//
// For scripts and tests, the environment variable KESTROVA_SLOW_LOOK=STAGE:MS
// (STAGE one of "ids", "log", "pages", "records", "living"; MS from 1 to
// 60000) makes each stop point of that stage of a look that can be stopped
// wait MS milliseconds before it reads the flag, and the first such point
// say on standard error "KESTROVA_SLOW_LOOK: the look at the living agents
// is slowed": a small population's look then lasts long enough to be
// stopped in that stage. Read once, at the first stop point.
void lookGoesOn(const std::atomic<bool>* stop, LookStage stage);

class FatalError : public Error {
 public:
  FatalError(std::string message, int exitCode)
      : Error(std::move(message)), exitCode_(exitCode) {}
  int exitCode() const { return exitCode_; }

 private:
  int exitCode_;
};

// The text of the exception currently being handled: what() for a standard
// exception, a fixed text for anything else. Call only inside a catch block.
std::string currentExceptionText();

// Logs "At <label> caught <text of the exception being handled>".
void reportCaught(std::string_view label);

template <class F>
decltype(auto) withDBErrorReport(std::string_view label, F&& step) {
  try {
    return std::forward<F>(step)();
  } catch (...) {
    reportCaught(label);
    throw;
  }
}

// Runs the program body; yields 0 when it returns normally and the carried
// code when a FatalError reaches this level (its message already logged by
// whoever raised it). Any other exception passes through.
template <class F>
int runToExitCode(F&& body) {
  try {
    std::forward<F>(body)();
    return 0;
  } catch (const FatalError& e) {
    return e.exitCode();
  }
}

}  // namespace kestrova
