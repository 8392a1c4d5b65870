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
// Opening (`openPopulationDatabase`; a writer's creates the directory when
// missing) locks the population until closing (MarkerFile.h: a second process opening
// the same directory fails at once; locking creates nothing). It then looks
// before anything is written, the same for a writer and a browser, at
// everything that needs no recovery: database files kept only as ".bz2"
// copies are decompressed aside (Archives.h) and looked at with the others;
// no two files may carry one file id, and each must carry the one the
// marker records for it (FileIdCheck.h); the log files are
// inspected (LogFiles.h), with the ids the files carry; where the marker
// records no id, each file must carry the one the log registers for it
// (FileIdCheck.h; those that do are recorded when the population is marked
// open); how far the files'
// log positions reach is held against the log's end; and the plan
// (OpeningPlan.h) decides, from the marker and the log, what to do about
// the way the last run ended. Files that hold every commit (a clean close),
// or that are taken without their log, are looked at whole before recovery
// (FileCheck.h: every page, the first and the last record of each file, the
// seed of the current time, the files' agreement with "meta": records
// without a "meta", a "meta" lacking "nextIdentifier", "currentTime",
// "currentlyAlive" or "keepDead", "agents" or "genomes" missing or empty
// while "meta" counts agents or lists living ones, files going on past what
// "meta" says); ".bz2" copies that recovery will replay the log into are
// looked at on their own. A refusal so far leaves every file, the log files,
// the ".bz2" copies and the marker included, as it was, and creates no
// marker. After a kill a file the marker (or the log) names that is missing
// is refused there too, and what only recovery shows is looked for on a
// copy: the files and the log are recovered in a folder beside the
// population (RecoveryAside.h) and looked at there (FileCheck.h, as above),
// so that a refusal then leaves every file as the kill left it too. Only
// then does a writer write: it sets aside log files as the plan says
// (renamed "lost.log.*", named on standard error), moves the decompressed
// files, or after a kill those recovery changed, into place, clears the log
// positions of files taken without their log (in an environment of their
// own), deletes region files "__db.???" that an earlier environment left,
// opens the environment (private to the process, its regions in memory; its
// cache sized as kDefaultDbCacheMB below says; recovered, unless recovery
// on the copy left nothing to replay), creates the marker when missing and
// records in it that the population is open, opens "meta" and writes its
// missing keys in one transaction. The other databases are opened (created empty when absent)
// the first time their cell is read. (Here, in the look before anything is
// written, is where every check that needs no recovery belongs.)
//
// The log files hold every commit since the last checkpoint; after a run
// that did not close the population cleanly, the database files may lack
// some of them. So opening refuses, naming the log file and changing
// nothing, a log with a missing file, an empty file before the last, a
// record damaged before its last one, a file of another population
// (LogFiles.h), a log that ends before what a database file carries, and,
// after an unclean close, a directory whose log files are all missing:
// "pop/log.0000000002: the log is damaged at byte 5370268: ...". The message
// says what the user can do: restore the log files from a copy, or open
// with `OpeningMode::acceptLostLog` (the builder's option
// "--accept-lost-log"), which renames the log files to "lost.log.*", takes
// the database files as they are, as for files that came without their log,
// and says at which time the population continues (or that its files hold
// no agent, and it is founded anew). After a clean close (or one not
// recorded, by a marker written before the closing was recorded) database
// files without log files are adopted so. A last log file cut short in its
// last record recovers to its last complete record; one left empty or all
// zeros by a kill at a file switch, into which no database file reaches, is
// set aside before recovery. A recovery that fails is refused naming what it
// failed on (RecoveryFailure.h), said once; accepting the loss of the log
// takes that too, when the log is at fault.
//
// Browsing (`PopulationAccess::Browse`, the explorer) reads and writes
// nothing but what it reads: it creates, removes and changes no file of the
// population directory (no marker, no log, no region file, no decompression
// there: a ".bz2" copy is decompressed into a folder of the opening's own in
// the temporary directory, looked at and browsed there, and removed when
// the population is closed; no meta keys, no seed, no index rebuild, no
// write-back, no file id recorded; the databases are opened read-only in an
// environment without log or transactions). It refuses, changing nothing, a
// population open in another process (looked at first: that process may be
// mending what is missing), a population whose recovered files an opening
// killed part-way was putting in place (RecoveryAside.h), whatever the
// writer's look would refuse, in its words (the log included, after a clean
// close too; a "meta" missing or empty beside records), and a population
// that was not closed cleanly (whose files may lack commits its log holds);
// then a directory whose files hold no record ("pop holds no population":
// the builder founds a population there), and, naming the builder's command
// that mends it (`OpeningMode::repairCommand`), a missing database file and
// a missing marker. A browsed population cannot change
// while it is open: the opening notes the last record of each file
// (`lastKeyAtOpening`), where walks through the file must end (Cursor.h).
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

  // Writes "open" into the marker (creating it when missing) before the
  // opening's first commit; only a population marked so is marked "closed"
  // at its close (an opening refused earlier leaves the marker as it was,
  // or missing). It holds the files to the ids the marker records first
  // (FileIdCheck.h: recovery may have made a file since the opening's
  // check), and records them with those the opening learnt from the log
  // (for a marker that records none). A writer records the id of each file
  // it creates as it creates it.
  void markOpen();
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
  RecordedFileIds fileIds_;
  std::vector<std::pair<DbSelector, Bytes>> lastKeysAtOpening_;
  std::unique_ptr<StagedArchives> staged_;
};

std::unique_ptr<PopulationDatabase> openPopulationDatabase(const DatabaseSpec& spec, const OpeningMode& mode = {});
void closePopulationDatabase(PopulationDatabase& db);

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
