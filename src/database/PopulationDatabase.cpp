#include "database/PopulationDatabase.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

#include "database/Cursor.h"
#include "database/FileCheck.h"
#include "database/FileIdCheck.h"
#include "database/LogFiles.h"
#include "database/MarkerFile.h"
#include "database/OpeningPlan.h"
#include "database/PageCheck.h"
#include "database/RecoveryFailure.h"
#include "database/Transaction.h"
#include "support/EnvironmentSetting.h"
#include "support/Error.h"
#include "support/Logging.h"

extern char** environ;

namespace kestrova {

namespace {

std::string errnoText(int e) { return std::strerror(e); }

void ensureDirectory(const std::string& dir) {
  if (isDirectory(dir)) return;
  if (::mkdir(dir.c_str(), 0777) != 0) {
    int e = errno;
    failWith(dir + ": cannot create the directory: " + errnoText(e));
  }
}

bool isRegionFileName(const char* name) {
  return std::strncmp(name, "__db.", 5) == 0 && std::strlen(name) == 8;
}

// Deletes the entries of `dir` named "__db." plus exactly three characters,
// in the order the directory lists them. The directory is listed, never used
// as a pattern, so its own name may hold any character.
void removeRegionFiles(const std::string& dir) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) {
    int e = errno;
    failWith(dir + ": cannot list the directory: " + errnoText(e));
  }
  std::vector<std::string> names;
  errno = 0;
  while (dirent* entry = ::readdir(d)) {
    if (isRegionFileName(entry->d_name)) names.emplace_back(entry->d_name);
  }
  int listErr = errno;
  ::closedir(d);
  if (listErr != 0) failWith(dir + ": cannot list the directory: " + errnoText(listErr));
  for (const std::string& name : names) {
    const std::string path = joinPath(dir, name);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      int e = errno;
      failWith(path + ": cannot remove the file: " + errnoText(e));
    }
  }
}

// The memory pool through which Berkeley DB reads and writes every page.
// Berkeley DB's own default (256 KB) holds a few dozen pages, so on a large
// population nearly every agent read went to the file system. The default
// here holds the agent and genome pages of some 100,000 agents, which is
// what browsing the explorer's lists and ancestries touches again and again;
// KESTROVA_DB_CACHE_MB sets another size (0 keeps Berkeley DB's own). The
// memory is claimed as pages are first read, not at opening.
void setCacheSize(DB_ENV* env) {
  const int64_t mb = wholeNumberSetting("KESTROVA_DB_CACHE_MB", 0, kMaxDbCacheMB).value_or(kDefaultDbCacheMB);
  if (mb == 0) return;
  checkDbOn("DB_ENV->set_cachesize", env,
            env->set_cachesize(env, static_cast<u_int32_t>(mb / 1024), static_cast<u_int32_t>(mb % 1024) << 20, 1));
}

// Database pages carry the log position of their last change. Files that
// come without the log they were written with (a population copied without
// its log files, a database decompressed from a ".bz2" copy) have their
// positions cleared, or Berkeley DB refuses to change them ("LSN past end of
// log"). The records are untouched. Berkeley DB clears them only in an
// environment without a log: a private one, made for this alone.
void resetLogPositions(const std::string& dir, const std::vector<std::string>& files) {
  if (files.empty()) return;
  const ReadingEnvironment env = openReadingEnvironment(dir);
  for (const std::string& file : files)
    checkDb("DB_ENV->lsn_reset " + file, env->lsn_reset(env.get(), file.c_str(), 0));
}

// A new environment handle that reports to forwardDbMessage, set up and
// opened by `setUp`; a handle whose setting up fails is closed again.
template <class F>
DB_ENV* newEnvironment(F&& setUp) {
  return withDBErrorReport("openEnvironment", [&] {
    DB_ENV* env = nullptr;
    checkDb("db_env_create", db_env_create(&env, 0));
    try {
      env->set_errcall(env, forwardDbMessage);
      setUp(env);
    } catch (...) {
      // A handle whose open failed must still be closed.
      env->close(env, 0);
      throw;
    }
    return env;
  });
}

// The environment of a transactional data store: memory pool, log and
// transactions, recovered at every opening (region files an earlier
// environment left are removed first, so there is always a fresh environment
// to recover into). There is no Berkeley DB locking: one thread of one
// process uses a population at a time (the lock on "DoNotIndex" sees to
// that). So the environment is private: its regions, the cache among them,
// live in the process's memory, not in files of the population directory
// that the kernel would write back for nothing. Commits write the log
// without flushing it, from a buffer that holds a whole generation's log
// (written in one write at its commit); auto-commit covers single writes
// outside a transaction; log files that recovery no longer needs are removed
// at checkpoints. Database files that came without their log have had their
// log positions cleared before (openToWrite). A recovery that fails is
// refused naming the file it failed on (RecoveryFailure.h), among `files`,
// with what `log`, the log's inspection, says.
DB_ENV* openEnvironment(const std::string& dir, const std::vector<std::string>& files, const LogInspection& log) {
  return newEnvironment([&](DB_ENV* env) {
    checkDbOn("DB_ENV->set_flags", env, env->set_flags(env, DB_TXN_WRITE_NOSYNC | DB_AUTO_COMMIT, 1));
    checkDbOn("DB_ENV->log_set_config", env, env->log_set_config(env, DB_LOG_AUTO_REMOVE, 1));
    // Recovery fills the rest of the last log file with zeros (and flushes
    // it) at every opening: larger log files make openings dearer, smaller
    // ones flush the log more often during a run (at every file switch).
    checkDbOn("DB_ENV->set_lg_max", env, env->set_lg_max(env, kLogFileBytes));
    checkDbOn("DB_ENV->set_lg_bsize", env, env->set_lg_bsize(env, kLogBufferBytes));
    msgInfo("Clearing environment cache");
    removeRegionFiles(dir);
    setCacheSize(env);
    withDBErrorReport("openEnvironment.2", [&] {
      try {
        checkDb("DB_ENV->open " + dir, env->open(env, dir.c_str(),
                                                 DB_CREATE | DB_INIT_MPOOL | DB_INIT_LOG | DB_INIT_TXN | DB_RECOVER | DB_PRIVATE, 0));
      } catch (const DbError& failure) {
        refuseFailedRecovery(dir, files, log, failure);
      }
    });
  });
}

// The environment of a browser: the memory pool alone, private to the
// process (no region files, no log, no transactions).
DB_ENV* openBrowsingEnvironment(const std::string& dir) {
  return newEnvironment([&](DB_ENV* env) {
    setCacheSize(env);
    checkDb("DB_ENV->open " + dir, env->open(env, dir.c_str(), DB_CREATE | DB_INIT_MPOOL | DB_PRIVATE, 0));
  });
}

// Logs "Decompression failed" and the detail, and ends the program (code 1)
// with an error naming the archive, as the population directory lists it:
// "meta.bz2: bzip2 -d exited with status 2".
[[noreturn]] void failDecompression(const std::string& archive, const std::string& detail,
                                    const std::string& outcome) {
  msgError("Decompression failed" + detail);
  throw FatalError(archive + ": bzip2 -d " + outcome, 1);
}

// Runs "bzip2 -d <path>" (found on the search path, no shell) and waits for
// it. A relative path starting with "-" gets "./" so it is never an option.
void decompress(const std::string& compressed, const std::string& plain, const std::string& archive) {
  msgInfo("Decompressing " + compressed);
  std::string arg = compressed;
  if (!arg.empty() && arg[0] == '-') arg = "./" + arg;
  std::string prog = "bzip2", dashD = "-d";
  char* argv[] = {prog.data(), dashD.data(), arg.data(), nullptr};
  pid_t pid = 0;
  int spawnErr = ::posix_spawnp(&pid, "bzip2", nullptr, nullptr, argv, environ);
  int status = 0;
  int waitErr = 0;
  if (spawnErr == 0) {
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) {
        waitErr = errno;
        break;
      }
    }
  }
  msgInfo("Done");
  if (spawnErr != 0) {
    msgError("Could not start bzip2: " + errnoText(spawnErr));
    failDecompression(archive, " with error code 127", "could not start: " + errnoText(spawnErr));
  }
  if (waitErr != 0) {
    const std::string why = "cannot wait for bzip2: " + errnoText(waitErr);
    failDecompression(archive, ": " + why, "failed: " + why);
  }
  if (WIFSIGNALED(status)) {
    const std::string why = "ended by signal " + std::to_string(WTERMSIG(status));
    failDecompression(archive, ": bzip2 was " + why, "was " + why);
  }
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 127;
  if (code != 0)
    failDecompression(archive, " with error code " + std::to_string(code), "exited with status " + std::to_string(code));
  if (!isNonDirectoryEntry(plain)) {
    const std::string why = "ended with status 0 but \"" + plain + "\" is still missing";
    failDecompression(archive, ": bzip2 " + why, why);
  }
}

}  // namespace

namespace {

// Creates a handle for `file` and opens it with `flags` (DB_CREATE, or
// DB_RDONLY for a browser).
DB* openDB(DB_ENV* env, const std::string& file, std::uint32_t pageSize, u_int32_t flags) {
  return withDBErrorReport("openOrCreateDB", [&] {
    msgDebug([&] { return "Opening database " + file; });
    DB* db = withDBErrorReport("openOrCreateDB.1", [&] {
      DB* h = nullptr;
      checkDb("db_create " + file, db_create(&h, env, 0));
      return h;
    });
    try {
      // Pages carry checksums: a page the disk or a copy damaged fails its
      // first read ("checksum error") instead of passing unseen. Berkeley DB
      // heeds the flag only when it creates the file; one made without
      // checksums opens as it is.
      checkDbOn("DB->set_flags " + file, db, db->set_flags(db, DB_CHKSUM));
      // Outside any transaction the open commits on its own (auto-commit), so
      // a handle opened during a unit of work stays valid when that unit
      // aborts.
      withDBErrorReport("openOrCreateDB.2", [&] {
        if (pageSize != 0) checkDb("DB->set_pagesize " + file, db->set_pagesize(db, pageSize));
        checkDb("DB->open " + file, db->open(db, nullptr, file.c_str(), nullptr, DB_BTREE, flags, 0));
      });
    } catch (...) {
      db->close(db, 0);
      throw;
    }
    return db;
  });
}

}  // namespace

DBCell::OpenOp PopulationDatabase::cellOpener(PopulationDatabase* owner, DB_ENV* env, const std::string& directory,
                                              const std::string& file, std::uint32_t pageSize,
                                              PopulationAccess access) {
  if (access == PopulationAccess::Browse) return [=] { return openDB(env, file, 0, DB_RDONLY); };
  const std::string path = joinPath(directory, file);
  return [=] {
    const bool created = !isNonDirectoryEntry(path);
    DB* db = openOrCreateDB(env, file, pageSize);
    if (created) {
      try {
        owner->recordCreatedFile(file, db);
      } catch (...) {
        try {
          closeDB(db);
        } catch (...) {
        }
        throw;
      }
    }
    return db;
  };
}

void PopulationDatabase::recordCreatedFile(const std::string& file, DB* db) {
  FileId id;
  static_assert(std::tuple_size_v<FileId> == DB_FILE_ID_LEN);
  DB_MPOOLFILE* pages = db->get_mpf(db);
  checkDbOn("DB_MPOOLFILE->get_fileid", db, pages->get_fileid(pages, id.data()));
  fileIds_.insert_or_assign(file, id);
  if (markedOpen_) kestrova::markOpen(lockFd_, fileIds_);
}

DB* openOrCreateDB(DB_ENV* env, const std::string& file, std::uint32_t pageSize) {
  return openDB(env, file, pageSize, DB_CREATE);
}

void closeDB(DB* db) {
  withDBErrorReport("closeDB", [&] {
    // After a panic (a page that failed its checksum) the close could only
    // fail again; the environment's close lets go of the handle.
    if (environmentPanicked(db->get_env(db))) return;
    // The name is taken first: the handle is gone after DB->close.
    const std::string call = dbCallOn("DB->close", db);
    checkDb(call, db->close(db, 0));
  });
}

PopulationDatabase::PopulationDatabase(DB_ENV* env,
                                       const DatabaseSpec& spec, int lockFd, PopulationAccess access)
    : environment(env),
      metaDB(cellOpener(this, env, spec.environmentDirectory, spec.metaDBFile, kMetaPageBytes, access), closeDB),
      agentDB(cellOpener(this, env, spec.environmentDirectory, spec.agentDBFile, 0, access), closeDB),
      genomeDB(cellOpener(this, env, spec.environmentDirectory, spec.genomeDBFile, 0, access), closeDB),
      randomSeedDB(cellOpener(this, env, spec.environmentDirectory, spec.randomSeedDBFile, 0, access), closeDB),
      landmarkDB(cellOpener(this, env, spec.environmentDirectory, spec.landmarkDBFile, 0, access), closeDB),
      generationDB(cellOpener(this, env, spec.environmentDirectory, spec.generationDBFile, 0, access), closeDB),
      access(access),
      spec_(spec),
      lockFd_(lockFd) {}

PopulationDatabase::~PopulationDatabase() {
  try {
    closePopulationDatabase(*this);
  } catch (...) {
  }
}

namespace {

bool presentOrCompressed(const std::string& dir, const std::string& file) {
  const std::string plain = joinPath(dir, file);
  return isNonDirectoryEntry(plain) || isNonDirectoryEntry(plain + ".bz2");
}

// Writes the missing meta keys, all in one transaction: a kill part-way
// never leaves a meta database with some keys only.
void initialiseMeta(PopulationDatabase& db) {
  DB* meta = readDVar(db.metaDB);
  Transaction txn(db.environment);
  initMetaKey(meta, "currentTime", std::int32_t{0}, txn.handle());
  initMetaKey(meta, "nextIdentifier", std::int32_t{0}, txn.handle());
  initMetaKey(meta, "currentlyAlive", IdentifierSet{}, txn.handle());
  initMetaKey(meta, "bestRating", std::int32_t{0}, txn.handle());
  initMetaKey(meta, "keepDead", true, txn.handle());
  txn.commit();
}

// The database files present (as themselves, not as ".bz2" copies).
std::vector<std::string> presentDatabaseFiles(const std::string& dir, const DatabaseSpec& spec) {
  std::vector<std::string> present;
  for (const std::string& file : databaseFiles(spec))
    if (isNonDirectoryEntry(joinPath(dir, file))) present.push_back(file);
  return present;
}

std::string repairCommandFor(const OpeningMode& mode, const std::string& dir) {
  return mode.repairCommand.empty() ? "build-population " + dir + " PROBLEM --generations 0" : mode.repairCommand;
}

// Whether any database file is there, as itself or as a ".bz2" copy.
bool anyDatabaseFile(const std::string& dir, const DatabaseSpec& spec) {
  for (const std::string& file : databaseFiles(spec))
    if (presentOrCompressed(dir, file)) return true;
  return false;
}

// Renames log files to "lost.log.*" (a name taken gets ".1", ".2", ...);
// the new names, in the order of `files`.
std::vector<std::string> setAsideLogFiles(const std::string& dir, const std::vector<std::uint32_t>& files) {
  std::vector<std::string> names;
  for (std::uint32_t n : files) {
    const std::string from = joinPath(dir, logFileName(n));
    std::string to = joinPath(dir, "lost." + logFileName(n));
    for (int k = 1; ::access(to.c_str(), F_OK) == 0; ++k) to = joinPath(dir, "lost." + logFileName(n) + "." + std::to_string(k));
    if (::rename(from.c_str(), to.c_str()) != 0) {
      const int e = errno;
      failWith(from + ": cannot set the log file aside: " + errnoText(e));
    }
    names.push_back(to);
  }
  return names;
}

// Decompresses every database file kept only as a ".bz2" copy; the files
// decompressed. They came without the log they were written with.
std::vector<std::string> decompressArchives(const DatabaseSpec& spec) {
  const std::string& dir = spec.environmentDirectory;
  std::vector<std::string> decompressed;
  for (const std::string& file : databaseFiles(spec)) {
    const std::string plain = joinPath(dir, file);
    if (isNonDirectoryEntry(plain) || !isNonDirectoryEntry(plain + ".bz2")) continue;
    decompress(plain + ".bz2", plain, file + ".bz2");
    decompressed.push_back(file);
  }
  return decompressed;
}

// The look before recovery. Files taken without their log after a close
// that was not clean (or not recorded) may lack what only the log held
// (pages the file's first page counts, records "meta" counts): a refusal
// then says so.
FileLook lookBeforeRecovery(const DatabaseSpec& spec, const OpeningPlan& plan, LastClosing closing) {
  if (plan.filesHoldEveryCommit) return checkPopulationFiles(spec);
  const std::string why =
      std::string(closing == LastClosing::Unclean ? " (the population was not closed cleanly"
                                                  : " (whether the population was closed cleanly is not recorded") +
      ", and its database files are taken without their log: they may lack what only the log held; only a copy of "
      "the population mends that)";
  try {
    return checkPopulationFiles(spec);
  } catch (const DamagedFile& e) {
    throw DamagedFile(e.what() + why);
  } catch (const DbError&) {
    throw;
  } catch (const Error& e) {
    throw Error(e.what() + why);
  }
}

// After an accepted loss of the log: where the population goes on from.
void reportAcceptedLoss(PopulationDatabase& db, LastClosing closing, const std::vector<std::string>& setAside) {
  std::string asides;
  for (const std::string& name : setAside) asides += (asides.empty() ? "" : ", ") + ("\"" + name + "\"");
  const auto time = dbGetTxn<std::int32_t>(readDVar(db.metaDB), nullptr, std::string("currentTime"));
  std::string at = "the population continues from what its database files hold";
  try {
    if (time) at = "the population continues at time " + std::to_string(time->get()) + ", as its database files hold it";
  } catch (const DecodeError&) {
  }
  msgWarning("The loss of the log is accepted: " + at +
             (closing == LastClosing::Clean
                  ? " (it was closed cleanly: nothing is lost)"
                  : "; whatever was committed after that, held only by the log, is gone") +
             (asides.empty() ? std::string("; no log file was there") : "; the log files are set aside as " + asides));
}

std::unique_ptr<PopulationDatabase> openToWrite(const DatabaseSpec& spec, const OpeningMode& mode) {
  const std::string& dir = spec.environmentDirectory;
  ensureDirectory(dir);
  const int lockFd = lockMarkerToWrite(dir);
  DB_ENV* env = nullptr;
  OpeningPlan plan;
  LastClosing closing = LastClosing::Unknown;
  std::vector<std::string> decompressed;
  std::vector<std::string> setAside;
  FileLook look;
  try {
    // Nothing is written before the plan: a refusal leaves every file as
    // it was.
    const LogInspection log = inspectLog(dir);
    closing = lastClosing(lockFd);
    plan = planWriterOpening(dir, LastRun{closing, &log, anyDatabaseFile(dir, spec)}, mode.acceptLostLog,
                             repairCommandFor(mode, dir));
    if (plan.refusal) failWith(*plan.refusal);
    // Files kept only as ".bz2" copies are looked at with the others, before
    // anything is written into them.
    decompressed = decompressArchives(spec);
    checkFileIds(spec, recordedFileIds(lockFd));
    if (plan.lookBeforeRecovery()) {
      // Files that hold every commit, or that are taken without their log,
      // are what Berkeley DB will read: looked at before recovery writes
      // into the log, and before their log positions are cleared (which
      // rewrites every page) or any log file is set aside.
      look = lookBeforeRecovery(spec, plan, closing);
      if (plan.setAsideLog) setAside = setAsideLogFiles(dir, log.files);
      resetLogPositions(dir, plan.adoptFiles ? presentDatabaseFiles(dir, spec) : decompressed);
    }
    if (plan.setAsideUnfinished) {
      const std::string name = logFileName(*plan.setAsideUnfinished);
      const std::vector<std::string> to = setAsideLogFiles(dir, {*plan.setAsideUnfinished});
      msgWarning(joinPath(dir, name) + ": " + log.unfinished->what +
                 " (a run ended as the log moved on to this file): set aside as \"" + to.front() +
                 "\"; the population recovers from the log files before it");
    }
    env = openEnvironment(dir, databaseFiles(spec), log);
  } catch (...) {
    unlockMarker(lockFd);
    throw;
  }
  // From here on the population's destructor closes what was opened when a
  // later step fails.
  auto db = std::make_unique<PopulationDatabase>(env, spec, lockFd);
  if (!plan.lookBeforeRecovery()) {
    // Recovered, the files show what Berkeley DB will read; they are looked
    // at before the marker or anything else is written.
    look = checkPopulationFiles(spec);
    resetLogPositions(dir, decompressed);
  }
  db->livingAtOpening = std::move(look.living);
  // Recovery has left every commit in the database files; from the first
  // commit of this opening on they may lack some until a clean close.
  db->markOpen();
  initialiseMeta(*db);
  if (plan.setAsideLog) reportAcceptedLoss(*db, closing, setAside);
  return db;
}

// Notes the key of each file's last record as the opening's look found it:
// while the population is browsed, every walk forward through the file must
// still reach it.
void noteLastKeys(PopulationDatabase& db, const DatabaseSpec& spec, const FileLook& look) {
  const std::pair<DbSelector, const std::string*> cells[] = {
      {&PopulationDatabase::metaDB, &spec.metaDBFile},           {&PopulationDatabase::agentDB, &spec.agentDBFile},
      {&PopulationDatabase::genomeDB, &spec.genomeDBFile},       {&PopulationDatabase::randomSeedDB, &spec.randomSeedDBFile},
      {&PopulationDatabase::landmarkDB, &spec.landmarkDBFile},   {&PopulationDatabase::generationDB, &spec.generationDBFile},
  };
  for (const auto& [cell, file] : cells)
    if (const auto last = look.lastKeys.find(*file); last != look.lastKeys.end()) db.noteLastKeyAtOpening(cell, last->second);
}

// Refuses what a browser cannot open without writing, naming what is
// missing and the command that mends it.
void refuseUnbrowsable(const DatabaseSpec& spec, const std::string& repair) {
  const std::string& dir = spec.environmentDirectory;
  if (!isDirectory(dir) || !presentOrCompressed(dir, spec.metaDBFile)) failWith(dir + " holds no population");
  for (const std::string& file : databaseFiles(spec)) {
    const std::string path = joinPath(dir, file);
    if (isNonDirectoryEntry(path)) continue;
    if (isNonDirectoryEntry(path + ".bz2"))
      failWith(dir + ": \"" + file + "\" is stored compressed, as \"" + file + ".bz2\"; `" + repair +
               "` decompresses it");
    const bool index = file == spec.landmarkDBFile || file == spec.generationDBFile;
    failWith(dir + ": \"" + file + "\" is missing; " +
             (index ? "`" + repair + "` rebuilds it"
                    : "restore it from a copy of the population (`" + repair + "` rebuilds only the indexes \"" +
                          spec.landmarkDBFile + "\" and \"" + spec.generationDBFile + "\")"));
  }
  if (!isNonDirectoryEntry(joinPath(dir, "DoNotIndex")))
    failWith(dir + ": the marker \"DoNotIndex\" is missing; `" + repair + "` writes it");
}

std::unique_ptr<PopulationDatabase> openToBrowse(const DatabaseSpec& spec, const OpeningMode& mode) {
  const std::string& dir = spec.environmentDirectory;
  const std::string repair = repairCommandFor(mode, dir);
  // A population open elsewhere is refused as such before anything that
  // process may be about to mend (a missing index, a compressed file) is.
  int lockFd = isNonDirectoryEntry(joinPath(dir, "DoNotIndex")) ? lockMarkerToBrowse(dir) : -1;
  DB_ENV* env = nullptr;
  FileLook look;
  try {
    refuseUnbrowsable(spec, repair);
    if (lockFd < 0) lockFd = lockMarkerToBrowse(dir);
    // After a clean close the log does not matter: the files hold every
    // commit.
    const LastClosing closing = lastClosing(lockFd);
    const LogInspection log = closing == LastClosing::Clean ? LogInspection{} : inspectLog(dir);
    const OpeningPlan plan = planBrowserOpening(dir, LastRun{closing, &log, true}, repair);
    if (plan.refusal) failWith(*plan.refusal);
    checkFileIds(spec, recordedFileIds(lockFd));
    look = checkPopulationFiles(spec);
    if (!look.holdsPopulation) failWith(dir + " holds no population");
    env = openBrowsingEnvironment(dir);
  } catch (...) {
    unlockMarker(lockFd);
    throw;
  }
  auto db = std::make_unique<PopulationDatabase>(env, spec, lockFd, PopulationAccess::Browse);
  db->livingAtOpening = std::move(look.living);
  noteLastKeys(*db, spec, look);
  return db;
}

}  // namespace

std::unique_ptr<PopulationDatabase> openPopulationDatabase(const DatabaseSpec& spec, const OpeningMode& mode) {
  return mode.access == PopulationAccess::Browse ? openToBrowse(spec, mode) : openToWrite(spec, mode);
}

void openEveryDatabase(PopulationDatabase& db) {
  for (DbSelector cell : {&PopulationDatabase::metaDB, &PopulationDatabase::agentDB, &PopulationDatabase::genomeDB,
                          &PopulationDatabase::randomSeedDB, &PopulationDatabase::landmarkDB,
                          &PopulationDatabase::generationDB})
    (void)readDVar(db.*cell);
}

void PopulationDatabase::markOpen() {
  fileIds_ = recordedFileIds(lockFd_);
  // Recovery may have made a file the check before it did not see.
  checkFileIds(spec_, fileIds_);
  kestrova::markOpen(lockFd_, fileIds_);
  markedOpen_ = true;
}

void PopulationDatabase::adoptPresentFileIds() {
  if (markedOpen_) fileIds_ = withPresentFileIds(spec_, std::move(fileIds_));
}

const Bytes* PopulationDatabase::lastKeyAtOpening(DbSelector cell) const {
  for (const auto& [noted, key] : lastKeysAtOpening_)
    if (noted == cell) return &key;
  return nullptr;
}

void PopulationDatabase::noteLastKeyAtOpening(DbSelector cell, Bytes key) {
  lastKeysAtOpening_.emplace_back(cell, std::move(key));
}

void closePopulationDatabase(PopulationDatabase& db) {
  std::exception_ptr first;
  auto attempt = [&](auto&& step) {
    try {
      step();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  };
  for (DbSelector cell : {&PopulationDatabase::genomeDB, &PopulationDatabase::agentDB,
                          &PopulationDatabase::randomSeedDB, &PopulationDatabase::metaDB,
                          &PopulationDatabase::landmarkDB, &PopulationDatabase::generationDB}) {
    attempt([&] { closeDVar(db.*cell); });
  }
  if (db.environment != nullptr) {
    DB_ENV* env = db.environment;
    // After a panic the failure that caused it has been reported; the
    // checkpoint and the close could only fail again, with Berkeley DB's
    // advice to run recovery (which mends no damaged page) and a line for
    // every handle it still holds. The close is made, and its words dropped.
    const bool panicked = environmentPanicked(env);
    // An opening refused before it marked the population open has written
    // nothing beyond its recovery: no checkpoint, and the marker stays.
    const bool writer = db.markedOpen_;  // only a writer marks the population open
    // A checkpoint: the database files hold every committed change, the next
    // opening's recovery has nothing to replay, and the log files before it
    // are removed.
    if (writer && !panicked) {
      attempt([&] {
        withDBErrorReport("closePopulationDatabase", [&] {
          checkDbOn("DB_ENV->txn_checkpoint", env, env->txn_checkpoint(env, 0, 0, 0));
        });
      });
    }
    // The handle is invalid after DB_ENV->close whatever it returns.
    db.environment = nullptr;
    if (panicked) {
      (void)env->close(env, 0);
      forgetDbDiagnostics();
    } else {
      attempt([&] {
        withDBErrorReport("closePopulationDatabase", [&] {
          const std::string call = dbCallOn("DB_ENV->close", env);
          checkDb(call, env->close(env, 0));
        });
      });
    }
    // Only a close that got this far without a failure leaves every commit
    // in the database files.
    if (writer && !panicked && !first) attempt([&] { markClosed(db.lockFd_, db.fileIds_); });
  }
  if (db.lockFd_ >= 0) {
    unlockMarker(db.lockFd_);
    db.lockFd_ = -1;
  }
  if (first) std::rethrow_exception(first);
}

}  // namespace kestrova
