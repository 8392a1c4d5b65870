#pragma once
// What a recovery that failed failed on.
//
// A writer's opening recovers the environment (DB_ENV->open with
// DB_RECOVER; after a kill, on a copy of the files and the log beside the
// population, RecoveryAside.h, whose folder the texts name as the
// population directory). When that fails, Berkeley DB answers "DB_RUNRECOVERY: Fatal
// error, run database recovery", advice that cannot be followed (the
// opening is that recovery), with at most a log position among its
// diagnostics ("Recovery function for LSN 1 131469 failed"), a place no
// user can find. `explainFailedRecovery` looks at what is in the directory
// and says what it found, naming the file, the first of these that holds:
//   - a write found no room (DbError::Cause::NoRoom): the failure in DbError's
//     words, which name the directory and the cause, and what to do:
//     "DB_ENV->open pop: no space left on device (Berkeley DB: ...); the
//     population is as its last commit left it, and an opening once there
//     is room recovers it";
//   - a database file that carries a log position past the end of the log
//     (Berkeley DB's "file genomes has LSN 5/463119, past end of log at
//     3/85102"): in the words of LogFiles.h's lostEndOfLog, at the log file
//     the position lies in: "pop/log.0000000005: the log file is missing,
//     yet \"genomes\" carries a change logged in it (at byte 463119): ...";
//   - a database file whose first page recovery cannot read: zeros over its
//     header, the file emptied or cut short within it (DamagedFile, in the
//     words of PageCheck.h, raised): "agents: page 0 holds zeros where its
//     header belongs: the file is damaged, and is left as it is (recovery of
//     the log failed at it)" (when the record Berkeley DB names is the one
//     that opens that file; "(recovery of the log failed)" otherwise);
//   - the database file whose page does not fit the change the log records
//     at the position Berkeley DB names (its "Log sequence error: page LSN
//     2 1592415; ..." names the position the page carries, which belongs to
//     one file's page): "generations: recovery failed at a change of it in
//     the log (pop/log.0000000004, byte 2394083): the file does not fit the
//     log (an older or later copy of it, or another population's: restore
//     it from a copy taken with the log)";
//   - the log position Berkeley DB names, in a log file that is there:
//     "pop/log.0000000001: recovery failed at byte 131469: the record there
//     does not fit the database files";
//   - otherwise the log files as a whole: "pop/log.0000000001 to
//     log.0000000003: recovery failed: the log does not fit the database
//     files".
// (A log file that does not continue the one before it, a log whose records
// name the files with other ids, and database files that carry positions
// past the log's end are refused before recovery: LogFiles.h,
// OpeningPlan.h.) Berkeley DB's diagnostics follow, in parentheses, every
// case but the full disk and the damaged first page, without its advice to
// run recovery; those four are the log's fault (`logAtFault`: the opening
// adds what the user can do about a log refused).
// A page that failed its checksum, named already (DBError.h), and every
// failure other than DB_RUNRECOVERY are raised as they are.
//
// Only first pages are looked at for damage: before recovery (which failed)
// the pages after them may still lack what the log holds (PageCheck.h's
// checkFirstPage); the other pages are read only for the log positions they
// carry. Nothing is written: the files are read, and the log as the
// opening's inspection found it (`log`: which database file a record names,
// where the log ends).
//
// Thread safety: a plain function on files.

#include <string>
#include <vector>

#include "database/DBError.h"
#include "database/DatabaseSpec.h"
#include "database/LogFiles.h"

namespace kestrova {

struct FailedRecovery {
  std::string message;
  // The log does not fit the database files (not a full disk).
  bool logAtFault = false;
};

// Whether `failure`, of the environment's open with recovery, is one that
// explainFailedRecovery words (the others go on as they are).
bool isFailedRecovery(const DbError& failure);

// `failure`: the error of the environment's open with recovery in the
// population `spec` places, whose log `log` is.
// The files and log recovery ran on are in `recoveredIn`: the population
// directory (when empty), or a copy of the population beside it
// (RecoveryAside.h), whose name the texts then give as the population
// directory's.
FailedRecovery explainFailedRecovery(const DatabaseSpec& spec, const LogInspection& log, const DbError& failure,
                                     const std::string& recoveredIn = {});

}  // namespace kestrova
