#pragma once
// An open population: one Berkeley DB environment in the population
// directory and six lazily opened database cells.
//
// Opening (`openPopulationDatabase`) creates the directory when missing,
// writes the empty marker file "DoNotIndex" and holds an exclusive lock on it
// until closing (a second process opening the same directory fails at once:
// opening deletes the environment's region files, which another user relies
// on), deletes the region files "__db.???", opens the environment with a
// memory pool only (its cache sized as kDefaultDbCacheMB below says), opens
// "meta" and writes its missing keys. The five other
// databases are opened (created empty, or first decompressed from a ".bz2"
// copy with the external program "bzip2") the first time their cell is read.
//
// Closing (`closePopulationDatabase`) closes the loaded cells in the order
// genomes, agents, randomSeeds, meta, landmarks, generations, then the
// environment. It tries every step even after one failed (each failure is
// logged under its label) and raises the first failure. `withPopulationDatabase`
// brackets a piece of work: the population is closed whether the work returns
// or throws, and the work's exception goes on to the caller.
//
// A failed decompression raises FatalError with exit code 1 (after logging
// "Decompression failed with error code N"); it travels outward like any
// exception, so the bracket closes everything before the program ends.
//
// Ownership: the PopulationDatabase owns the environment handle, the
// database handles in its cells and the lock; it is neither copied nor moved
// (held through unique_ptr). Thread safety: none; the population belongs to
// the thread that opened it.

#include <db.h>

#include <memory>
#include <string>

#include "database/DBSteps.h"
#include "database/DVar.h"
#include "database/DatabaseSpec.h"

namespace kestrova {

using DBCell = DVar<DB*>;

// The environment's cache (Berkeley DB's memory pool) in megabytes, unless
// the environment variable KESTROVA_DB_CACHE_MB holds a whole number from 0 to
// kMaxDbCacheMB (0 keeps Berkeley DB's own default of 256 KB). Read at every
// opening.
inline constexpr int64_t kDefaultDbCacheMB = 128;
inline constexpr int64_t kMaxDbCacheMB = 65536;

class PopulationDatabase {
 public:
  PopulationDatabase(DB_ENV* env, const std::string& directory, const DatabaseSpec& spec, int lockFd);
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

 private:
  friend void closePopulationDatabase(PopulationDatabase&);
  int lockFd_;
};

// A database selector: one of the six cells of a population.
using DbSelector = DBCell PopulationDatabase::*;

std::unique_ptr<PopulationDatabase> openPopulationDatabase(const DatabaseSpec& spec);
void closePopulationDatabase(PopulationDatabase& db);

// Opens directory/file, first decompressing directory/file.bz2 when only
// that is present. Raises FatalError (code 1) when decompression fails.
DB* openOrDecompressDB(DB_ENV* env, const std::string& directory, const std::string& file);
// Opens (creating when absent) the B-tree database `file` in the environment.
DB* openOrCreateDB(DB_ENV* env, const std::string& file);
void closeDB(DB* db);

// Writes `value` under `key` in the meta database unless a record is there
// (whatever its bytes).
template <class V>
void initMetaKey(DB* meta, const std::string& key, const V& value) {
  if (!dbGetTxn<V>(meta, nullptr, key)) dbPutTxn(key, value, meta, nullptr);
}

// `directory` joined with `name` ("a" + "b" is "a/b"; "a/" + "b" is "a/b";
// "" + "b" is "b").
std::string joinPath(const std::string& directory, const std::string& name);

template <class F>
decltype(auto) withPopulationDatabase(const DatabaseSpec& spec, F&& work) {
  std::unique_ptr<PopulationDatabase> db = openPopulationDatabase(spec);
  try {
    if constexpr (std::is_void_v<decltype(work(*db))>) {
      std::forward<F>(work)(*db);
      closePopulationDatabase(*db);
    } else {
      auto result = std::forward<F>(work)(*db);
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
