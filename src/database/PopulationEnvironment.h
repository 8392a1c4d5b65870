#pragma once
// The Berkeley DB environments a population is opened in.
//
// `openEnvironment(dir, shownAs, recover)`: the environment of a
// transactional data store over `dir`: memory pool, log and transactions,
// recovered at every opening (region files an earlier environment left are
// removed first, so there is always a fresh environment to recover into).
// There is no Berkeley DB locking: one thread of one process uses a
// population at a time (the population's lock sees to that). So the
// environment is private: its regions, the cache among them, live in the
// process's memory, not in files of the population directory that the
// kernel would write back for nothing. Commits write the log without
// flushing it, from a buffer that holds a whole generation's log (written in
// one write at its commit); auto-commit covers single writes outside a
// transaction; log files that recovery no longer needs are removed at
// checkpoints. Database files that came without their log have had their
// log positions cleared before (the opening's go-ahead). `shownAs` names the
// environment in its failures: the population directory, where the
// environment is a copy of it beside it. Without `recover`, for files and a
// log that a recovery (on the copy) left closed cleanly, there is nothing to
// replay: the environment opens without it. A recovery that fails, or meets
// a page that fails its checksum, yields its failure (the environment
// closed), for the opening to say what it failed on (RecoveryFailure.h)
// outside the labelled steps: the refusal is said once.
//
// `openBrowsingEnvironment(dir)`: the environment of a browser: the memory
// pool alone, private to the process (no region files, no log, no
// transactions).
//
// Both size the cache as PopulationDatabase.h's kDefaultDbCacheMB says.
// Thread safety: the handles belong to the calling thread.

#include <db.h>

#include <optional>
#include <string>

#include "database/DBError.h"

namespace kestrova {

struct Recovered {
  DB_ENV* env = nullptr;
  std::optional<DbError> failure;
};

Recovered openEnvironment(const std::string& dir, const std::string& shownAs, bool recover = true);
DB_ENV* openBrowsingEnvironment(const std::string& dir);

}  // namespace kestrova
