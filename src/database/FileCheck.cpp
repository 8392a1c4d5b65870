#include "database/FileCheck.h"

#include <db.h>

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "agent/Agent.h"
#include "bits/BitString.h"
#include "database/Cursor.h"
#include "database/DBCodec.h"
#include "database/DBError.h"
#include "database/DBSteps.h"
#include "database/DirectoryEntries.h"
#include "database/PageCheck.h"
#include "database/PopulationDatabase.h"
#include "support/Error.h"

namespace kestrova {

namespace {

using ByteSpan = std::span<const std::uint8_t>;

// After a panic every call on the environment fails, closes included, and
// what they hold stays allocated; this environment is only read, so closing
// past the panic is safe.
void allowClosing(DB_ENV* env) {
  if (environmentPanicked(env)) (void)env->set_flags(env, DB_NOPANIC, 1);
}

// The memory-pool environment of the check, over the population directory,
// and one database file opened for reading in it: each closed by its owner.
struct EnvironmentCloser {
  void operator()(DB_ENV* env) const {
    allowClosing(env);
    (void)env->close(env, 0);
    // Its failure, if any, follows a failure already reported.
    forgetDbDiagnostics();
  }
};
struct DatabaseCloser {
  void operator()(DB* db) const {
    allowClosing(db->get_env(db));
    // Nothing was changed: nothing to write back.
    (void)db->close(db, DB_NOSYNC);
  }
};
using ReadingEnvironment = std::unique_ptr<DB_ENV, EnvironmentCloser>;
using ReadOnlyDatabase = std::unique_ptr<DB, DatabaseCloser>;

ReadingEnvironment openReadingEnvironment(const std::string& dir) {
  DB_ENV* handle = nullptr;
  checkDb("db_env_create", db_env_create(&handle, 0));
  ReadingEnvironment env(handle);
  env->set_errcall(handle, forwardDbMessage);
  checkDb("DB_ENV->open " + dir, env->open(handle, dir.c_str(), DB_CREATE | DB_INIT_MPOOL | DB_PRIVATE, 0));
  return env;
}

ReadOnlyDatabase openReadOnly(DB_ENV* env, const std::string& file) {
  DB* handle = nullptr;
  checkDb("db_create " + file, db_create(&handle, env, 0));
  ReadOnlyDatabase db(handle);
  checkDb("DB->open " + file, db->open(handle, nullptr, file.c_str(), nullptr, DB_BTREE, DB_RDONLY, 0));
  return db;
}

// The first or the last record of a database, when it holds one.
struct Record {
  Bytes key;
  Bytes value;
};

std::optional<Record> recordAt(DB* db, u_int32_t where) {
  DBC* cursor = nullptr;
  checkDbOn("DB->cursor", db, db->cursor(db, nullptr, &cursor, 0));
  struct Closer {
    DBC* cursor;
    ~Closer() {
      allowClosing(cursor->dbp->get_env(cursor->dbp));
      (void)cursor->close(cursor);
    }
  } closer{cursor};
  Record record;
  if (!cursor_detail::cursorGet(cursor, where, &record.key, &record.value)) return std::nullopt;
  return record;
}

// Why the bytes do not decode as a T (bytes after a decoded value are
// ignored, as every reader ignores them); nothing when they do.
template <class T>
std::optional<std::string> misfit(ByteSpan bytes) {
  std::string failure;
  if (tryDecodeRecord<T>(bytes, &failure)) return std::nullopt;
  return failure;
}

// A meta value is looked at by the cache build, which reads each key it
// needs: opening leaves a value that does not decode as it is.
std::optional<std::string> anyValue(ByteSpan) { return std::nullopt; }

// What a database file of a population holds.
struct Holding {
  std::string DatabaseSpec::*file;
  const char* holds;                             // "random seeds", for the refusal
  const char* keyIsNo;                           // "time step": why a key does not fit
  std::optional<std::string> (*keyMisfit)(ByteSpan);
  std::optional<std::string> (*valueMisfit)(ByteSpan);
};

const Holding kHoldings[] = {
    {&DatabaseSpec::metaDBFile, "meta keys", "name", misfit<std::string>, anyValue},
    {&DatabaseSpec::agentDBFile, "agents", "identifier", misfit<std::int32_t>, misfit<Agent>},
    {&DatabaseSpec::genomeDBFile, "genomes", "identifier", misfit<std::int32_t>, misfit<GeneralBitString>},
    {&DatabaseSpec::randomSeedDBFile, "random seeds", "time step", misfit<std::int32_t>, misfit<WordList>},
    {&DatabaseSpec::landmarkDBFile, "landmark agents", "identifier", misfit<std::int32_t>, misfit<Agent>},
    {&DatabaseSpec::generationDBFile, "generations", "time step", misfit<std::int32_t>, misfit<IdentifierList>},
};

void checkRecord(const std::string& file, const Holding& holding, const Record& record) {
  std::string why;
  if (auto badKey = holding.keyMisfit(record.key))
    why = std::string("the key is no ") + holding.keyIsNo + " (" + *badKey + ")";
  else if (auto badValue = holding.valueMisfit(record.value)) why = *badValue;
  else return;
  failWith(recordName(RecordOrigin{file, record.key}) + ": " + why + ": the file does not hold " + holding.holds +
           ", and is left as it is");
}

void checkFirstAndLast(DB_ENV* env, const std::string& file, const Holding& holding) {
  const ReadOnlyDatabase db = openReadOnly(env, file);
  for (u_int32_t where : {u_int32_t{DB_FIRST}, u_int32_t{DB_LAST}})
    if (const std::optional<Record> record = recordAt(db.get(), where)) checkRecord(file, holding, *record);
}

// The seed of the current time, once the population has run a generation.
void checkCurrentSeed(DB_ENV* env, const DatabaseSpec& spec) {
  const std::string& dir = spec.environmentDirectory;
  if (!isNonDirectoryEntry(joinPath(dir, spec.metaDBFile))) return;
  std::optional<std::int32_t> time;
  {
    const ReadOnlyDatabase meta = openReadOnly(env, spec.metaDBFile);
    const std::optional<Bytes> stored = dbGetBytes(meta.get(), nullptr, encodeToDB("currentTime"));
    // A time that does not decode is the cache build's to report.
    if (stored) time = tryDecodeRecord<std::int32_t>(std::span<const std::uint8_t>(*stored));
  }
  if (!time || *time == 0) return;
  const std::string seeds = joinPath(dir, spec.randomSeedDBFile);
  if (isNonDirectoryEntry(seeds)) {
    const ReadOnlyDatabase db = openReadOnly(env, spec.randomSeedDBFile);
    if (dbHasBytes(db.get(), nullptr, encodeToDB(*time))) return;
  } else if (isNonDirectoryEntry(seeds + ".bz2")) {
    // Looked at when the cache is built, after decompression.
    return;
  }
  refuseMissingSeed(spec.randomSeedDBFile, spec.metaDBFile, *time);
}

}  // namespace

void refuseMissingSeed(const std::string& seedFile, const std::string& metaFile, std::int32_t time) {
  failWith(recordName(RecordOrigin{seedFile, encodeToDB(time)}) + ": missing, yet \"" + metaFile +
           "\" says the population is at time " + std::to_string(time));
}

void checkPopulationFiles(const DatabaseSpec& spec) {
  const std::string& dir = spec.environmentDirectory;
  std::vector<const Holding*> present;
  for (const Holding& holding : kHoldings)
    if (isNonDirectoryEntry(joinPath(dir, spec.*holding.file))) present.push_back(&holding);
  // Every page first: Berkeley DB must not meet a page of zeros when it reads
  // the records.
  for (const Holding* holding : present) checkPages(dir, spec.*holding->file);
  const ReadingEnvironment env = openReadingEnvironment(dir);
  for (const Holding* holding : present) checkFirstAndLast(env.get(), spec.*holding->file, *holding);
  checkCurrentSeed(env.get(), spec);
}

}  // namespace kestrova
