#pragma once
// An open population: one Berkeley DB environment in the population
// directory and six lazily opened database cells.
//
// The environment is a transactional data store (Transaction.h): memory
// pool, log and transactions, recovered at every opening, so a population
// whose writer was killed opens exactly as after its last commit. Log files
// ("log.0000000001", ...) join the six database files in the directory;
// those no longer needed are removed at checkpoints. The database files keep
// their format and records.
//
// Opening (`openPopulationDatabase`) is a unit of its own, set out in
// opening/Opening.h: it locks the population until closing (MarkerFile.h),
// completes what an earlier opening left unfinished, looks at the files and
// the log before anything is written (for a writer and a browser alike),
// recovers after a kill on a copy beside the population, brings in what it
// must by one journalled placement (opening/Placement.h), and yields the
// open population: a writer's environment recovered, "meta" opened and its
// missing keys written; a browser's, read-only. Refusals say what is wrong
// and what the user can do, naming the builder's command
// (`OpeningMode::repairCommand`).
//
// A browsed population cannot change while it is open: the opening notes
// the last record of each file (`lastKeyAtOpening`), where walks through the
// file must end (Cursor.h).
//
// Closing (`closePopulationDatabase`) closes the loaded cells in the order
// genomes, agents, randomSeeds, meta, landmarks, generations, writes a
// checkpoint, then closes the environment and, when every step succeeded,
// records the clean close in the marker (a browser writes no checkpoint and
// no marker). It tries every step even after one failed (each failure is
// logged under its label) and raises the first failure. `withPopulationDatabase` brackets a piece of work: the population
// is closed whether the work returns or throws, and the work's exception goes
// on to the caller.
//
// Database files are created with page checksums (DB_CHKSUM): a page that
// a disk or a copy damaged fails its first read with an error naming the
// file and the page ("DBcursor->get agents: page 64 is damaged (checksum
// error): restore the file from a copy"). Files made without them open and
// are used as before. Pages of zeros, which checksums do not see, and files
// cut short are found at opening, in every page (PageCheck.h). After a
// panic (a failed checksum) closing drops the handles Berkeley DB can no
// longer close, without its complaints about them.
//
// Berkeley DB errors name the call and the database file (or directory) it
// ran on, with the diagnostics Berkeley DB reported meanwhile: "DB->open
// agents: Invalid argument (Berkeley DB: ...)", "DB->put agents: record 17:
// File too large (Berkeley DB: ...)". A recovery that fails at opening is
// refused naming the database file or log file it failed on, or the
// directory that has no room (RecoveryFailure.h).
//
// A failed decompression raises FatalError with exit code 1 naming the
// archive and what is wrong with it ("genomes.bz2: its compressed data are
// damaged ...", after logging "Decompression failed with error code 2";
// Archives.h); it travels outward like any exception before anything is
// opened. So does OpeningStopped, when `OpeningMode::stop` is raised while
// ".bz2" copies are decompressed or the look goes on (FileCheck.h).
//
// Ownership: the PopulationDatabase owns the environment handle, the
// database handles in its cells and the lock; it is neither copied nor moved
// (held through unique_ptr). Thread safety: none; the population belongs to
// the thread that opened it.

#include <db.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "agent/Agent.h"

#include "database/DBSteps.h"
#include "database/DVar.h"
#include "database/DirectoryEntries.h"
#include "database/DatabaseSpec.h"
#include "database/MarkerFile.h"

namespace kestrova {

using DBCell = DVar<DB*>;

// The living agents by identifier, as "currentlyAlive" lists them.
using LivingAgents = std::map<std::int32_t, Agent>;

// The environment's cache (Berkeley DB's memory pool) in megabytes, unless
// the environment variable KESTROVA_DB_CACHE_MB holds a whole number from 0 to
// kMaxDbCacheMB (0 keeps Berkeley DB's own default of 256 KB). Read at every
// opening.
inline constexpr int64_t kDefaultDbCacheMB = 128;
inline constexpr int64_t kMaxDbCacheMB = 65536;

// The size of one log file. Berkeley DB flushes the log to the disk when it
// switches to a new log file; a Copy21W generation of 500 agents writes some
// 470 KB of log, so a switch comes every 17 generations or so. Log files of
// populations made with smaller ones keep their size; the next file is made
// with this one.
inline constexpr unsigned kLogFileBytes = 8 * 1024 * 1024;
// The log buffer in memory: a Copy21W generation's log is written at its
// commit in one write.
inline constexpr unsigned kLogBufferBytes = 1024 * 1024;
// The page size of a newly created "meta": the list of living agents
// ("currentlyAlive", 8 bytes an agent) stays on its page up to some 2,000
// agents, so rewriting it frees no page at the end of the file (which would
// flush the log to the disk at every generation). An existing "meta" keeps
// the page size it was made with.
inline constexpr std::uint32_t kMetaPageBytes = 64 * 1024;

// Who opens a population, and what the opening may write.
enum class PopulationAccess {
  Write,   // recovery, the marker, missing files and meta keys written
  Browse,  // only reads: creates, removes and changes no file
};

struct OpeningMode {
  PopulationAccess access = PopulationAccess::Write;
  // Write: log files that are missing or damaged are set aside (renamed
  // "lost.log.*") and the database files taken as they are, instead of
  // refused.
  bool acceptLostLog = false;
  // The command that opens the population for writing and runs nothing,
  // named in refusals; empty: "build-population DIR PROBLEM --generations 0".
  std::string repairCommand;
  // Read while ".bz2" copies are decompressed (Archives.h) and as the look
  // goes (between pages and records: lookGoesOn, DBError.h): once raised,
  // the opening ends with OpeningStopped (DBError.h), what it decompressed
  // removed. The flag must outlive the opening. Null (the builder's): the
  // opening reads none.
  const std::atomic<bool>* stop = nullptr;
};

class PopulationDatabase;
class StagedArchives;
struct DatabaseFile;
// A database selector: one of the six cells of a population.
using DbSelector = DBCell PopulationDatabase::*;

class PopulationDatabase {
 public:
  // A browser's `staged` are the ".bz2" copies its look decompressed: its
  // cells open those files where they lie, and the population keeps them
  // until it is closed.
  PopulationDatabase(DB_ENV* env, const DatabaseSpec& spec, PopulationLock lock,
                     PopulationAccess access = PopulationAccess::Write,
                     std::unique_ptr<StagedArchives> staged = nullptr);
  PopulationDatabase(const PopulationDatabase&) = delete;
  PopulationDatabase& operator=(const PopulationDatabase&) = delete;
  // Closes whatever is still open (as closePopulationDatabase, failures only
  // logged); normally closing has already happened.
  ~PopulationDatabase();

  DB_ENV* environment;
  DBCell metaDB;
  DBCell agentDB;
  DBCell genomeDB;
  DBCell randomSeedDB;
  DBCell landmarkDB;
  DBCell generationDB;
  const PopulationAccess access;
  // The living agents the opening's look read (FileCheck.h), for the cache
  // build to take instead of reading them again; nothing once taken, and
  // when the look read none.
  std::optional<LivingAgents> livingAtOpening;
  // The database files that were missing from the directory when the
  // opening looked (a writer creates them as their cells are first read).
  std::set<std::string> missingAtOpening;

  // Writes "open" into the marker (creating it when missing) before the
  // opening's first commit; only a population marked so is marked "closed"
  // at its close (an opening refused earlier leaves the marker as it was,
  // or missing). It records the files' ids the lock holds: those the marker
  // recorded, and those the opening learnt from the log (for a marker that
  // records none, or none at all: FileIdCheck.h), and the log file the
  // environment writes to (MarkerFile.h). A writer records the id of each
  // file it creates as it creates it.
  void markOpen();
  // What follows each commit of a unit of work (PopulationUnit.h): a
  // checkpoint when one is due (Transaction.h), and, when the log has moved
  // on to a new file since the marker last said, that file and the
  // directory flushed to the disk and the marker rewritten to name it.
  void afterCommit();
  // The files present whose ids the marker lacks (in a population from
  // before the ids were recorded, one the log does not register; a file
  // made by a run killed before it recorded it; a file whose line was
  // deleted to take it on purpose) are taken as the population's own:
  // their ids are recorded by the clean close that follows.
  // `withPopulationDatabase` calls it once the work has returned normally,
  // so a file that made the work fail is not taken.
  void adoptPresentFileIds();

  // A browsed population cannot change while it is open: the opening notes
  // the key of each file's last record, and a walk through a file that ends
  // before it has met a file cut short or replaced since (Cursor.h). Null
  // for a file without a note: one that held no record, and every file of
  // a writer, whose files change.
  const Bytes* lastKeyAtOpening(DbSelector cell) const;
  void noteLastKeyAtOpening(DbSelector cell, Bytes key);

  const DatabaseSpec& spec() const { return spec_; }

 private:
  friend void closePopulationDatabase(PopulationDatabase&);
  // Where a browser's cell opens `file`: its decompressed copy, or the file
  // in the population directory.
  DatabaseFile browsedAs(const std::string& file) const;
  // A writer's cell opener, after it created `file`: records its id.
  void recordCreatedFile(const std::string& file, DB* db);
  // The open operation of a database cell (the population being made: only
  // its address is taken).
  static DBCell::OpenOp cellOpener(PopulationDatabase* owner, DB_ENV* env, const std::string& directory,
                                   const std::string& file, std::uint32_t pageSize, PopulationAccess access);

  DatabaseSpec spec_;
  PopulationLock lock_;
  bool markedOpen_ = false;
  // The newest log file the marker records (markOpen, afterCommit).
  std::uint32_t newestLog_ = 0;
  std::vector<std::pair<DbSelector, Bytes>> lastKeysAtOpening_;
  std::unique_ptr<StagedArchives> staged_;
};

std::unique_ptr<PopulationDatabase> openPopulationDatabase(const DatabaseSpec& spec, const OpeningMode& mode = {});
void closePopulationDatabase(PopulationDatabase& db);

// The six cells and the files they hold, "meta" first.
std::vector<std::pair<DbSelector, std::string>> databaseCells(const DatabaseSpec& spec);

// Opens the six database cells, so that a writer creates every file that is
// missing (each created empty, its id recorded): a population whose files
// are all there opens in a browser, which creates none.
void openEveryDatabase(PopulationDatabase& db);

// Opens (creating when absent) the B-tree database `file` in the environment.
// A database it creates gets pages of `pageSize` bytes (0: Berkeley DB's
// choice, the file system's block size); an existing one keeps its own.
DB* openOrCreateDB(DB_ENV* env, const std::string& file, std::uint32_t pageSize = 0);
void closeDB(DB* db);

// Writes `value` under `key` in the meta database unless a record is there
// (whatever its bytes).
template <class V>
void initMetaKey(DB* meta, const std::string& key, const V& value, DB_TXN* txn = nullptr) {
  if (!dbGetTxn<V>(meta, txn, key)) dbPutTxn(key, value, meta, txn);
}

template <class F>
decltype(auto) withPopulationDatabase(const DatabaseSpec& spec, F&& work, const OpeningMode& mode = {}) {
  std::unique_ptr<PopulationDatabase> db = openPopulationDatabase(spec, mode);
  try {
    if constexpr (std::is_void_v<decltype(work(*db))>) {
      std::forward<F>(work)(*db);
      db->adoptPresentFileIds();
      closePopulationDatabase(*db);
    } else {
      auto result = std::forward<F>(work)(*db);
      db->adoptPresentFileIds();
      closePopulationDatabase(*db);
      return result;
    }
  } catch (...) {
    // After a failure of the work (or of closing) everything is closed
    // anyway; closing failures are logged and the first exception goes on.
    try {
      closePopulationDatabase(*db);
    } catch (...) {
    }
    throw;
  }
}

}  // namespace kestrova
