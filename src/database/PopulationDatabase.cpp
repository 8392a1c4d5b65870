#include "database/PopulationDatabase.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <exception>
#include <vector>

#include "database/Cursor.h"
#include "database/opening/Archives.h"
#include "database/PopulationEnvironment.h"
#include "database/FileCheck.h"
#include "database/FileIdCheck.h"
#include "database/LogFiles.h"
#include "database/RecoveryFailure.h"
#include "database/MarkerFile.h"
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

}  // namespace

Recovered openEnvironment(const std::string& dir, const std::string& shownAs, bool recover) {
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
        // What the opening refuses the population for (a failed recovery, a
        // page that failed its checksum) is said once, by the refusal.
        if (!isFailedRecovery(e) && e.cause() != DbError::Cause::DamagedPage) throw;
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

DB_ENV* openBrowsingEnvironment(const std::string& dir) {
  return newEnvironment([&](DB_ENV* env) {
    setCacheSize(env);
    checkDb("DB_ENV->open " + dir, env->open(env, dir.c_str(), DB_CREATE | DB_INIT_MPOOL | DB_PRIVATE, 0));
  });
}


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
  lock_.recordFileId(file, id);
  if (markedOpen_) lock_.markOpen();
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


std::vector<std::pair<DbSelector, std::string>> databaseCells(const DatabaseSpec& spec) {
  std::vector<std::pair<DbSelector, std::string>> cells;
  for (const auto& [cell, file] : kCells) cells.emplace_back(cell, spec.*file);
  return cells;
}

void openEveryDatabase(PopulationDatabase& db) {
  for (const auto& cell : kCells) (void)readDVar(db.*cell.first);
}

namespace {

// The number of the log file the environment writes to.
std::uint32_t currentLogFile(DB_ENV* env) {
  DB_LOG_STAT* stat = nullptr;
  checkDbOn("DB_ENV->log_stat", env, env->log_stat(env, &stat, 0));
  const std::uint32_t number = stat->st_cur_file;
  std::free(stat);
  return number;
}

// Flushes a file, or a directory's entries, to the disk.
void flushToDisk(const std::string& path, bool directory) {
  const int fd = ::open(path.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    failWith(path + ": cannot open it to flush it: " + errnoText(e));
  }
  const int result = ::fsync(fd);
  const int e = errno;
  ::close(fd);
  if (result != 0) failWith(path + ": cannot flush it to the disk: " + errnoText(e));
}

}  // namespace

void PopulationDatabase::markOpen() {
  lock_.ensureMarker();
  newestLog_ = currentLogFile(environment);
  lock_.noteNewestLog(newestLog_);
  lock_.markOpen();
  markedOpen_ = true;
}

void PopulationDatabase::afterCommit() {
  checkpointIfDue(environment);
  if (!markedOpen_) return;
  const std::uint32_t current = currentLogFile(environment);
  if (current == newestLog_) return;
  // The log moved on to a new file: the file and its name are flushed to the
  // disk (a power cut then leaves it, whatever it lost of its end), and the
  // marker records it, so that an opening after a kill misses it if it
  // goes.
  const std::string& dir = spec_.environmentDirectory;
  flushToDisk(joinPath(dir, logFileName(current)), false);
  flushToDisk(dir.empty() ? "." : dir, true);
  newestLog_ = current;
  lock_.noteNewestLog(current);
  lock_.markOpen();
}

void PopulationDatabase::adoptPresentFileIds() {
  if (markedOpen_) lock_.learnFileIds(withPresentFileIds(spec_, lock_.recordedFileIds()));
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
          db.lock_.noteNewestLog(currentLogFile(env));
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
    // A last log file a write that found no room left short (its switch to
    // it could not make it whole) is said in the marker, for the next
    // opening to take it as it is (MarkerFile.h).
    bool short_ = false;
    if (writer) {
      const std::string& dir = db.spec_.environmentDirectory;
      const std::vector<std::uint32_t> logs = logFilesIn(dir);
      short_ = !logs.empty() && shorterThanMade(joinPath(dir, logFileName(logs.back())));
      db.lock_.noteShortLog(short_ ? std::optional<std::uint32_t>(logs.back()) : std::nullopt);
    }
    // Only a close that got this far without a failure leaves every commit
    // in the database files.
    if (writer && !panicked && !first) attempt([&] { db.lock_.markClosed(); });
    else if (writer && short_) attempt([&] { db.lock_.markOpen(); });
  }
  // A browser's decompressed copies, once no handle reads them.
  db.staged_.reset();
  db.lock_.release();
  if (first) std::rethrow_exception(first);
}

}  // namespace kestrova
