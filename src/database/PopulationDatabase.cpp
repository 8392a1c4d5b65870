#include "database/PopulationDatabase.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <exception>
#include <vector>

#include "database/Archives.h"
#include "database/Cursor.h"
#include "database/FileCheck.h"
#include "database/FileIdCheck.h"
#include "database/LogFiles.h"
#include "database/MarkerFile.h"
#include "database/OpeningPlan.h"
#include "database/PageCheck.h"
#include "database/RecoveryAside.h"
#include "database/RecoveryFailure.h"
#include "database/Transaction.h"
#include "support/EnvironmentSetting.h"
#include "support/Error.h"
#include "support/Logging.h"

namespace kestrova {

namespace {

// The six database cells and the files they hold, "meta" first.
const std::pair<DbSelector, std::string DatabaseSpec::*> kCells[] = {
    {&PopulationDatabase::metaDB, &DatabaseSpec::metaDBFile},
    {&PopulationDatabase::agentDB, &DatabaseSpec::agentDBFile},
    {&PopulationDatabase::genomeDB, &DatabaseSpec::genomeDBFile},
    {&PopulationDatabase::randomSeedDB, &DatabaseSpec::randomSeedDBFile},
    {&PopulationDatabase::landmarkDB, &DatabaseSpec::landmarkDBFile},
    {&PopulationDatabase::generationDB, &DatabaseSpec::generationDBFile},
};

std::string errnoText(int e) { return std::strerror(e); }

// The population directory of a writer, and the folders it lies in.
void ensureDirectory(const std::string& dir) {
  if (isDirectory(dir)) return;
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) failWith(dir + ": cannot create the directory: " + error.message());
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
// process uses a population at a time (the population's lock sees to
// that). So the environment is private: its regions, the cache among them,
// live in the process's memory, not in files of the population directory
// that the kernel would write back for nothing. Commits write the log
// without flushing it, from a buffer that holds a whole generation's log
// (written in one write at its commit); auto-commit covers single writes
// outside a transaction; log files that recovery no longer needs are removed
// at checkpoints. Database files that came without their log have had their
// log positions cleared before (goAhead). A recovery that fails yields its
// failure (the environment closed), for the opening to say what it failed
// on (RecoveryFailure.h) outside the labelled steps: the refusal is said
// once.
struct Recovered {
  DB_ENV* env = nullptr;
  std::optional<DbError> failure;
};
// `shownAs` names the environment in its failures: the population
// directory, where the environment is a copy of it beside it. Without
// `recover`, for files and a log that a recovery (on the copy) left closed
// cleanly, there is nothing to replay: the environment opens without it.
Recovered openEnvironment(const std::string& dir, const std::string& shownAs, bool recover = true) {
  std::optional<DbError> failure;
  DB_ENV* env = newEnvironment([&](DB_ENV* env) {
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
        checkDb("DB_ENV->open " + shownAs, env->open(env, dir.c_str(),
                                                 DB_CREATE | DB_INIT_MPOOL | DB_INIT_LOG | DB_INIT_TXN | DB_PRIVATE |
                                                     (recover ? DB_RECOVER : 0),
                                                 0));
      } catch (const DbError& e) {
        if (!isFailedRecovery(e)) throw;
        failure = e;
      }
    });
  });
  if (!failure) return {env, std::nullopt};
  // A handle whose open failed must still be closed.
  (void)env->close(env, 0);
  forgetDbDiagnostics();
  return {nullptr, std::move(failure)};
}

// The environment of a browser: the memory pool alone, private to the
// process (no region files, no log, no transactions).
DB_ENV* openBrowsingEnvironment(const std::string& dir) {
  return newEnvironment([&](DB_ENV* env) {
    setCacheSize(env);
    checkDb("DB_ENV->open " + dir, env->open(env, dir.c_str(), DB_CREATE | DB_INIT_MPOOL | DB_PRIVATE, 0));
  });
}

}  // namespace

namespace {

// Creates a handle for `file` and opens it with `flags` (DB_CREATE, or
// DB_RDONLY for a browser). A file opened from a copy elsewhere (`shownAs`
// not empty: a ".bz2" copy decompressed aside) is named in messages as
// `shownAs`.
DB* openDB(DB_ENV* env, const std::string& file, std::uint32_t pageSize, u_int32_t flags,
           const std::string& shownAs = {}) {
  const std::string& named = shownAs.empty() ? file : shownAs;
  return withDBErrorReport("openOrCreateDB", [&] {
    msgDebug([&] { return "Opening database " + file; });
    DB* db = withDBErrorReport("openOrCreateDB.1", [&] {
      DB* h = nullptr;
      checkDb("db_create " + named, db_create(&h, env, 0));
      return h;
    });
    try {
      // Pages carry checksums: a page the disk or a copy damaged fails its
      // first read ("checksum error") instead of passing unseen. Berkeley DB
      // heeds the flag only when it creates the file; one made without
      // checksums opens as it is.
      checkDbOn("DB->set_flags " + named, db, db->set_flags(db, DB_CHKSUM));
      if (!shownAs.empty()) showDatabaseAs(db, file, shownAs);
      // Outside any transaction the open commits on its own (auto-commit), so
      // a handle opened during a unit of work stays valid when that unit
      // aborts.
      withDBErrorReport("openOrCreateDB.2", [&] {
        if (pageSize != 0) checkDb("DB->set_pagesize " + named, db->set_pagesize(db, pageSize));
        checkDb("DB->open " + named, db->open(db, nullptr, file.c_str(), nullptr, DB_BTREE, flags, 0));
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
  if (access == PopulationAccess::Browse)
    return [=] {
      const DatabaseFile browsed = owner->browsedAs(file);
      return openDB(env, browsed.openedAs(), 0, DB_RDONLY, browsed.fromArchive ? browsed.shownAs() : "");
    };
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

DatabaseFile PopulationDatabase::browsedAs(const std::string& file) const {
  if (staged_)
    for (const DatabaseFile& f : staged_->files())
      if (f.name == file) return f;
  return DatabaseFile{file, spec_.environmentDirectory, false};
}

void PopulationDatabase::recordCreatedFile(const std::string& file, DB* db) {
  FileId id;
  static_assert(std::tuple_size_v<FileId> == DB_FILE_ID_LEN);
  DB_MPOOLFILE* pages = db->get_mpf(db);
  checkDbOn("DB_MPOOLFILE->get_fileid", db, pages->get_fileid(pages, id.data()));
  fileIds_.insert_or_assign(file, id);
  if (markedOpen_) lock_.markOpen(fileIds_);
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

PopulationDatabase::PopulationDatabase(DB_ENV* env, const DatabaseSpec& spec, PopulationLock lock,
                                       PopulationAccess access, std::unique_ptr<StagedArchives> staged)
    : environment(env),
      metaDB(cellOpener(this, env, spec.environmentDirectory, spec.metaDBFile, kMetaPageBytes, access), closeDB),
      agentDB(cellOpener(this, env, spec.environmentDirectory, spec.agentDBFile, 0, access), closeDB),
      genomeDB(cellOpener(this, env, spec.environmentDirectory, spec.genomeDBFile, 0, access), closeDB),
      randomSeedDB(cellOpener(this, env, spec.environmentDirectory, spec.randomSeedDBFile, 0, access), closeDB),
      landmarkDB(cellOpener(this, env, spec.environmentDirectory, spec.landmarkDBFile, 0, access), closeDB),
      generationDB(cellOpener(this, env, spec.environmentDirectory, spec.generationDBFile, 0, access), closeDB),
      access(access),
      spec_(spec),
      lock_(std::move(lock)),
      staged_(std::move(staged)) {}

PopulationDatabase::~PopulationDatabase() {
  try {
    closePopulationDatabase(*this);
  } catch (...) {
  }
}

namespace {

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

std::vector<std::string> namesOf(const std::vector<DatabaseFile>& files) {
  std::vector<std::string> names;
  for (const DatabaseFile& f : files) names.push_back(f.name);
  return names;
}

std::string repairCommandFor(const OpeningMode& mode, const std::string& dir) {
  return mode.repairCommand.empty() ? "build-population " + dir + " PROBLEM --generations 0" : mode.repairCommand;
}

// Renames log files to "lost.log.*" (a name taken gets ".1", ".2", ...);
// the new names, in the order of `files`.
std::vector<std::string> setAsideLogFiles(const std::string& dir, const std::vector<std::uint32_t>& files) {
  std::vector<std::string> names;
  for (std::uint32_t n : files) {
    const std::string from = joinPath(dir, logFileName(n));
    const std::string to = joinPath(dir, lostLogName(dir, n));
    if (::rename(from.c_str(), to.c_str()) != 0) {
      const int e = errno;
      failWith(from + ": cannot set the log file aside: " + errnoText(e));
    }
    names.push_back(to);
  }
  return names;
}

// The look `look` makes, its refusals told with `why` after them (each
// raised as the type it had; Berkeley DB's errors as they are).
template <class F>
FileLook lookSaying(const std::string& why, F&& look) {
  try {
    return look();
  } catch (const DamagedFile& e) {
    throw DamagedFile(e.what() + why);
  } catch (const DbError&) {
    throw;
  } catch (const Error& e) {
    throw Error(e.what() + why);
  }
}

// The look at files taken without their log. After a close that was not
// clean (or not recorded) they may lack what only the log held (pages the
// file's first page counts, records "meta" counts): a refusal then says so.
FileLook lookAtFilesWithoutTheirLog(const DatabaseSpec& spec, const std::vector<DatabaseFile>& files,
                                    LastClosing closing, const std::atomic<bool>* stop = nullptr) {
  if (closing == LastClosing::Clean) return checkPopulationFiles(spec, files, stop);
  const std::string why =
      std::string(closing == LastClosing::Unclean ? " (the population was not closed cleanly"
                                                  : " (whether the population was closed cleanly is not recorded") +
      ", and its database files are taken without their log: they may lack what only the log held, which only a "
      "copy of the population restores)";
  return lookSaying(why, [&] { return checkPopulationFiles(spec, files, stop); });
}

// After a run that did not close cleanly, recovery replays into the files
// what only the log holds: a file the population recorded (by its id) that
// is missing, as itself and as a ".bz2" copy, cannot be recovered, and is
// refused before anything is written. An index missing is rebuilt from the
// other files, as after a clean close.
void refuseMissingRecordedFiles(const DatabaseSpec& spec, const std::vector<DatabaseFile>& files,
                                const RecordedFileIds& recorded) {
  for (const std::string& name : databaseFileNames(spec)) {
    if (name == spec.landmarkDBFile || name == spec.generationDBFile || !recorded.count(name)) continue;
    if (std::any_of(files.begin(), files.end(), [&](const DatabaseFile& f) { return f.name == name; })) continue;
    failWith(joinPath(spec.environmentDirectory, name) +
             ": the file is missing (nor is it there as \"" + name + ".bz2\"), yet it is one of the population's "
             "files (by the id \"DoNotIndex\" records, or the log registers, for it), and the population was not "
             "closed cleanly: the commits its log holds cannot be recovered without it. Put the file back as the last "
             "run left it (from a copy of the population); nothing was changed");
  }
}

// What the look before anything is written found, and the plan it led to.
struct FirstLook {
  LogInspection log;
  OpeningPlan plan;
  // The look at the files, when it came before recovery.
  std::optional<FileLook> files;
};

// The look before anything is written, the same for the writer and the
// browser, every check that needs no recovery: the files (".bz2" copies
// decompressed aside among them) told apart by their ids, the log
// (LogFiles.h) with the ids the files carry (and, for a marker without
// ids, the ids it registers the files with, learnt by the lock), the
// marker, how far the files'
// log positions reach, and the plan (OpeningPlan.h) that decides what to do
// about the last run's end. Files that hold every commit are what Berkeley
// DB will read: they are looked at whole (FileCheck.h), and so are files
// taken without their log; ".bz2" copies that recovery will replay the log
// into are looked at on their own. Raises the refusal.
template <class Plan>
FirstLook lookFirst(const DatabaseSpec& spec, PopulationLock& lock, const StagedArchives& archives,
                    const std::atomic<bool>* stop, Plan&& planFor) {
  // The files as the opening will use them, ".bz2" copies decompressed: every
  // check of which file is which comes here, first, before the log is held
  // against them (a file copied over another is named with it, and one of
  // another population as such, not as a file the log does not know).
  const std::vector<DatabaseFile> files = archives.databaseFiles();
  const FileIds ids = checkFileIds(spec, files, lock.recordedFileIds(), stop);
  FirstLook first;
  first.log = inspectLog(spec.environmentDirectory, &ids, stop);
  LastRun last{closingVerdict(lock.lastClosing(), first.log), &first.log, !files.empty(), std::nullopt};
  // A marker without ids: the log tells them.
  lock.learnFileIds(checkRegisteredFileIds(spec, ids, lock.recordedFileIds(), first.log, last.closing, files));
  if (last.closing != LastClosing::Clean) refuseMissingRecordedFiles(spec, files, lock.recordedFileIds());
  if (last.closing == LastClosing::Clean) {
    // The whole look reads every page, as latestReach does: it tells how far
    // they reach too.
    first.files = checkPopulationFiles(spec, files, stop);
    last.reach = first.files->reach;
  } else {
    last.reach = latestReach(files, stop);
  }
  first.plan = planFor(last);
  if (first.plan.refusal) failWith(*first.plan.refusal);
  if (!first.plan.lookBeforeRecovery()) checkEachFile(spec, archives.files(), stop);
  else if (!first.files) first.files = lookAtFilesWithoutTheirLog(spec, files, first.plan.closing, stop);
  return first;
}

// What a writer's opening writes once its look passed, up to the recovered
// environment: the log files set aside as the plan says, the decompressed
// files moved into place, log positions cleared as the plan says (in an
// environment without a log, before the population's own is opened), and
// the environment opened with recovery.
struct WentAhead {
  Recovered recovered;
  std::vector<std::string> setAside;  // the log files' new names
};
// Says that the last log file, left unfinished by a kill as the log moved on
// to it, was set aside as `to`.
void reportUnfinishedSetAside(const std::string& dir, const LogInspection& log, const std::string& to) {
  msgWarning(joinPath(dir, logFileName(log.unfinished->number)) + ": " + log.unfinished->what +
             " (a run ended as the log moved on to this file): set aside as \"" + to +
             "\"; the population recovers from the log files before it");
}

WentAhead goAhead(const DatabaseSpec& spec, const OpeningPlan& plan, const LogInspection& log,
                  StagedArchives& archives) {
  const std::string& dir = spec.environmentDirectory;
  WentAhead went;
  if (plan.setAsideLog) went.setAside = setAsideLogFiles(dir, logFilesIn(dir));
  if (plan.setAsideUnfinished)
    reportUnfinishedSetAside(dir, log, setAsideLogFiles(dir, {*plan.setAsideUnfinished}).front());
  const std::vector<std::string> decompressed = namesOf(archives.files());
  archives.place();
  std::vector<std::string> cleared;
  switch (plan.clearLogPositions()) {
    case OpeningPlan::Clear::None:
      break;
    case OpeningPlan::Clear::Decompressed:
      cleared = decompressed;
      break;
    case OpeningPlan::Clear::All:
      cleared = namesOf(plainDatabaseFiles(spec));
      break;
  }
  resetLogPositions(dir, cleared);
  went.recovered = openEnvironment(dir, dir);
  return went;
}

// After an accepted loss of the log: where the population goes on from,
// said as the builder then goes on (a population that holds no agent is
// founded anew).
void reportAcceptedLoss(PopulationDatabase& db, const OpeningPlan& plan, const std::vector<std::string>& setAside) {
  std::string asides;
  for (const std::string& name : setAside) asides += (asides.empty() ? "" : ", ") + ("\"" + name + "\"");
  DB* meta = readDVar(db.metaDB);
  std::string at = "the population continues from what its database files hold";
  std::string lost = "; whatever was committed after that, held only by the log, is gone";
  try {
    const auto time = dbGetTxn<std::int32_t>(meta, nullptr, std::string("currentTime"));
    const auto next = dbGetTxn<std::int32_t>(meta, nullptr, std::string("nextIdentifier"));
    const auto alive = dbGetTxn<IdentifierList>(meta, nullptr, std::string("currentlyAlive"));
    if (next && next->get() == 0 && alive && alive->get().empty()) {
      at = "its database files hold no agent, so the population is founded anew";
      lost = "; whatever was committed, held only by the log, is gone";
    } else if (time) {
      at = "the population continues at time " + std::to_string(time->get()) + ", as its database files hold it";
    }
  } catch (const DecodeError&) {
  }
  if (plan.filesHoldEveryCommit()) lost = " (it was closed cleanly: nothing is lost)";
  msgWarning("The loss of the log is accepted: " + at + lost +
             (asides.empty() ? std::string("; no log file was there") : "; the log files are set aside as " + asides));
}

// The recovery of files that may lack commits their log holds, on a copy
// of the files and the log beside them (RecoveryAside.h): when recovery and
// the look at what it made pass, the recovered files are put in place (the
// last log file left unfinished set aside with them) and the environment
// opened over them, with nothing left to replay. A refusal leaves every
// file as it was. A recovery that fails yields its failure, explained.
struct RecoveredAside {
  Recovered recovered;
  std::optional<FailedRecovery> failed;
  std::optional<FileLook> look;
};
RecoveredAside recoverAside(const DatabaseSpec& spec, const OpeningPlan& plan, const LogInspection& log,
                            const StagedArchives& archives) {
  const std::string& dir = spec.environmentDirectory;
  std::vector<std::uint32_t> logs = logFilesIn(dir);
  if (plan.setAsideUnfinished) std::erase(logs, *plan.setAsideUnfinished);
  RecoveryAside aside(spec, archives.databaseFiles(), logs);
  DatabaseSpec copy = spec;
  copy.environmentDirectory = aside.folder();
  RecoveredAside result;
  {
    const Recovered attempt = openEnvironment(aside.folder(), dir);
    if (attempt.failure) {
      result.failed = explainFailedRecovery(spec, log, *attempt.failure, aside.folder());
      return result;
    }
    withDBErrorReport("recoverAside", [&] {
      DB_ENV* env = attempt.env;
      // The name is taken first: the handle is gone after DB_ENV->close.
      const std::string call = dbCallOn("DB_ENV->close", env);
      checkDb(call, env->close(env, 0));
    });
  }
  // Recovered, the files show what Berkeley DB will read.
  result.look = lookSaying(" (found once the log was replayed into a copy of the files, as the population was not "
                           "closed cleanly; every file is left as its last run left it)",
                           [&] { return checkPopulationFiles(copy, aside.files(), dir); });
  std::vector<RecoveryAside::SetAside> setAside;
  if (plan.setAsideUnfinished)
    setAside.emplace_back(logFileName(*plan.setAsideUnfinished), lostLogName(dir, *plan.setAsideUnfinished));
  aside.place(setAside);
  if (plan.setAsideUnfinished) reportUnfinishedSetAside(dir, log, joinPath(dir, setAside.front().second));
  result.recovered = openEnvironment(dir, dir, false);
  return result;
}

std::unique_ptr<PopulationDatabase> openToWrite(const DatabaseSpec& spec, const OpeningMode& mode) {
  const std::string& dir = spec.environmentDirectory;
  ensureDirectory(dir);
  PopulationLock lock = PopulationLock::toWrite(dir);
  // An opening killed as it put recovered files in place left the rest of
  // its moves to this one: the look sees the files as that opening made them.
  RecoveryAside::settleLeftovers(spec);
  StagedArchives archives = StagedArchives::besideThePopulation(spec, mode.stop);
  const std::string repair = repairCommandFor(mode, dir);
  FirstLook first = lookFirst(spec, lock, archives, mode.stop, [&](const LastRun& last) {
    return planWriterOpening(dir, last, mode.acceptLostLog, repair);
  });
  // The look passed: from here on the opening writes, after a kill only once
  // recovery, on a copy, and the look at what it made have passed too.
  OpeningPlan plan = first.plan;
  std::optional<WentAhead> went;
  std::optional<FailedRecovery> failed;
  if (!plan.lookBeforeRecovery()) {
    RecoveredAside aside = recoverAside(spec, plan, first.log, archives);
    if (aside.failed) {
      failed = std::move(aside.failed);
    } else {
      // Put in place, the files hold every commit: an environment that does
      // not open over them has nothing to do with the log.
      if (aside.recovered.failure) throw *aside.recovered.failure;
      first.files = std::move(aside.look);
      went = WentAhead{aside.recovered, {}};
    }
  } else {
    went = goAhead(spec, plan, first.log, archives);
    if (went->recovered.failure) failed = explainFailedRecovery(spec, first.log, *went->recovered.failure);
  }
  if (failed) {
    if (!failed->logAtFault) failWith(failed->message);
    if (!mode.acceptLostLog) failWith(failed->message + "; " + plan.logRemedy);
    // The loss of a log that recovery failed on, accepted: the files as
    // they are (after a kill, as the run left them: recovery ran on a
    // copy), looked at as files without their log.
    msgWarning(failed->message);
    plan = plan.acceptingTheLoss();
    first.files = lookAtFilesWithoutTheirLog(spec, archives.databaseFiles(), plan.closing);
    went = goAhead(spec, plan, first.log, archives);
    if (went->recovered.failure) throw *went->recovered.failure;
  }
  // From here on the population's destructor closes what was opened when a
  // later step fails.
  auto db = std::make_unique<PopulationDatabase>(went->recovered.env, spec, std::move(lock));
  // The files were looked at as Berkeley DB reads them (before recovery,
  // when it had nothing to replay, or after it, on the copy) before the
  // marker or anything else is written.
  FileLook look = std::move(*first.files);
  db->livingAtOpening = std::move(look.living);
  // Recovery has left every commit in the database files; from the first
  // commit of this opening on they may lack some until a clean close.
  db->markOpen();
  initialiseMeta(*db);
  if (plan.setAsideLog) reportAcceptedLoss(*db, plan, went->setAside);
  return db;
}

// Notes the key of each file's last record as the opening's look found it:
// while the population is browsed, every walk forward through the file must
// still reach it.
void noteLastKeys(PopulationDatabase& db, const DatabaseSpec& spec, const FileLook& look) {
  for (const auto& [cell, file] : kCells)
    if (const auto last = look.lastKeys.find(spec.*file); last != look.lastKeys.end())
      db.noteLastKeyAtOpening(cell, last->second);
}

// Refuses what a browser cannot open without writing, once the builder's
// opening would go ahead (so that the command named mends it): a missing
// file (the builder rebuilds an index and creates any other empty: the look
// has refused those "meta" says hold records, yet a file that held what
// "meta" does not count, the genomes of dead agents say, is worth
// restoring), an empty "landmarks" where "meta" holds a best rating above 0
// (the builder rebuilds it, saying what was lost: PopulationCacheIO.h), a
// missing marker. A file stored only compressed is browsed from the copy
// the look decompressed.
void refuseUnbrowsable(const DatabaseSpec& spec, const std::string& repair, const PopulationLock& lock,
                       const StagedArchives& archives, const FileLook& look) {
  const std::string& dir = spec.environmentDirectory;
  const std::string rebuilds = "`" + repair + "` rebuilds it";
  const std::vector<DatabaseFile> present = archives.databaseFiles();
  for (const std::string& file : databaseFileNames(spec)) {
    if (std::any_of(present.begin(), present.end(), [&](const DatabaseFile& f) { return f.name == file; })) continue;
    const bool index = file == spec.landmarkDBFile || file == spec.generationDBFile;
    failWith(dir + ": \"" + file + "\" is missing; " +
             (index
                  ? rebuilds + (file == spec.landmarkDBFile ? " " + landmarksRebuiltFromAgents(spec) : "")
                  : "if it held records, restore it from a copy of the population; `" + repair + "` creates it empty"));
  }
  if (!look.lastKeys.count(spec.landmarkDBFile) && look.bestRating && *look.bestRating > 0)
    failWith(dir + ": " + lostLandmarks(spec, *look.bestRating) + "; " + rebuilds + " " +
             landmarksRebuiltFromAgents(spec));
  if (!lock.hasMarker()) failWith(dir + ": the marker \"DoNotIndex\" is missing; `" + repair + "` writes it");
}

std::unique_ptr<PopulationDatabase> openToBrowse(const DatabaseSpec& spec, const OpeningMode& mode) {
  const std::string& dir = spec.environmentDirectory;
  const std::string repair = repairCommandFor(mode, dir);
  if (!isDirectory(dir)) failWith(dir + " holds no population");
  // A population open elsewhere is refused as such before anything that
  // process may be about to mend (a missing index, a compressed file) is.
  PopulationLock lock = PopulationLock::toBrowse(dir);
  if (RecoveryAside::placementPending(spec))
    failWith(dir + ": an opening was killed as it put the files it recovered in place; `" + repair + "` completes it");
  // A "meta" missing is looked at as the builder looks at it: damage when
  // the other files hold records, no population when none does.
  auto archives = std::make_unique<StagedArchives>(StagedArchives::aside(spec, mode.stop));
  FirstLook first = lookFirst(spec, lock, *archives, mode.stop,
                              [&](const LastRun& last) { return planBrowserOpening(dir, last, repair); });
  // The plan lets a browser open only files that hold every commit, by the
  // verdict the look went by: the look has seen them whole.
  FileLook& look = *first.files;
  if (!look.holdsPopulation) failWith(dir + " holds no population");
  refuseUnbrowsable(spec, repair, lock, *archives, look);
  DB_ENV* env = openBrowsingEnvironment(dir);
  // The decompressed copies go with the population.
  auto db = std::make_unique<PopulationDatabase>(env, spec, std::move(lock), PopulationAccess::Browse,
                                                 std::move(archives));
  db->livingAtOpening = std::move(look.living);
  noteLastKeys(*db, spec, look);
  return db;
}

}  // namespace

std::unique_ptr<PopulationDatabase> openPopulationDatabase(const DatabaseSpec& spec, const OpeningMode& mode) {
  return mode.access == PopulationAccess::Browse ? openToBrowse(spec, mode) : openToWrite(spec, mode);
}

void openEveryDatabase(PopulationDatabase& db) {
  for (const auto& cell : kCells) (void)readDVar(db.*cell.first);
}

void PopulationDatabase::markOpen() {
  lock_.ensureMarker();
  fileIds_ = lock_.recordedFileIds();
  // Recovery may have made a file the check before it did not see.
  checkFileIds(spec_, plainDatabaseFiles(spec_), fileIds_);
  lock_.markOpen(fileIds_);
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
    if (writer && !panicked && !first) attempt([&] { db.lock_.markClosed(db.fileIds_); });
  }
  // A browser's decompressed copies, once no handle reads them.
  db.staged_.reset();
  db.lock_.release();
  if (first) std::rethrow_exception(first);
}

}  // namespace kestrova
