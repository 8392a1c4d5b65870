#include "database/FileCheck.h"

#include <db.h>

#include <filesystem>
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
#include "database/FileIdCheck.h"
#include "database/PageCheck.h"
#include "database/PopulationCacheIO.h"
#include "database/PopulationDatabase.h"
#include "support/Error.h"

namespace kestrova {

namespace {

using ByteSpan = std::span<const std::uint8_t>;

// How a refusal of two files that do not fit each other ends.
constexpr const char* kDoNotFit = ": the two files do not fit each other, and are left as they are";

// After a panic every call on the environment fails, closes included, and
// what they hold stays allocated; this environment is only read, so closing
// past the panic is safe.
void allowClosing(DB_ENV* env) {
  if (environmentPanicked(env)) (void)env->set_flags(env, DB_NOPANIC, 1);
}

// A database file opened for reading in the check's environment, closed by
// its owner.
struct DatabaseCloser {
  void operator()(DB* db) const {
    allowClosing(db->get_env(db));
    // Nothing was changed: nothing to write back.
    (void)db->close(db, DB_NOSYNC);
  }
};
using ReadOnlyDatabase = std::unique_ptr<DB, DatabaseCloser>;

// A copy decompressed aside is named as the population directory holds it.
ReadOnlyDatabase openReadOnly(DB_ENV* env, const DatabaseFile& file) {
  const std::string shown = file.shownAs();
  const std::string opened = file.openedAs();
  DB* handle = nullptr;
  checkDb("db_create " + shown, db_create(&handle, env, 0));
  ReadOnlyDatabase db(handle);
  if (file.fromArchive) showDatabaseAs(handle, opened, shown);
  checkDb("DB->open " + shown, db->open(handle, nullptr, opened.c_str(), nullptr, DB_BTREE, DB_RDONLY, 0));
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

// How far the keys of a file may go, as "meta" says.
enum class KeyBound {
  None,
  HandedOut,    // identifiers: at most "nextIdentifier", the last one handed out
  CurrentTime,  // time steps: at most "currentTime"
};

// What a database file of a population holds.
struct Holding {
  std::string DatabaseSpec::*file;
  const char* holds;                             // "random seeds", for the refusal
  const char* keyIsNo;                           // "time step": why a key does not fit
  std::optional<std::string> (*keyMisfit)(ByteSpan);
  std::optional<std::string> (*valueMisfit)(ByteSpan);
  KeyBound bound;
};

// "meta" first: the others are held to what it says.
const Holding kHoldings[] = {
    {&DatabaseSpec::metaDBFile, "meta keys", "name", misfit<std::string>, anyValue, KeyBound::None},
    {&DatabaseSpec::agentDBFile, "agents", "identifier", misfit<std::int32_t>, misfit<Agent>, KeyBound::HandedOut},
    {&DatabaseSpec::genomeDBFile, "genomes", "identifier", misfit<std::int32_t>, misfit<GeneralBitString>,
     KeyBound::HandedOut},
    {&DatabaseSpec::randomSeedDBFile, "random seeds", "time step", misfit<std::int32_t>, misfit<WordList>,
     KeyBound::CurrentTime},
    {&DatabaseSpec::landmarkDBFile, "landmark agents", "identifier", misfit<std::int32_t>, misfit<Agent>,
     KeyBound::HandedOut},
    {&DatabaseSpec::generationDBFile, "generations", "time step", misfit<std::int32_t>, misfit<IdentifierList>,
     KeyBound::CurrentTime},
};

// A database file that is present, with what the look found in it and its
// handle for the reads after its first and last record.
struct PresentFile {
  const Holding* holding;
  DatabaseFile file;
  std::optional<FileId> id;
  std::optional<LogPosition> latest;
  ReadOnlyDatabase db;
  std::optional<Record> first, last;

  const std::string& name() const { return file.name; }
  // As refusals name it: "agents", "agents.bz2".
  std::string shown() const { return file.shownAs(); }
};

// Two files with one file id: Berkeley DB's cache would take them for one
// file, reading and writing each through the other's pages.
void refuseSharedFileIds(const std::vector<PresentFile>& files) {
  NamedFileIds ids;
  for (const PresentFile& f : files) ids.push_back({f.name(), f.shown(), f.id});
  kestrova::refuseSharedFileIds(ids);
}

void checkRecord(const std::string& file, const Holding& holding, const Record& record) {
  std::string why;
  if (auto badKey = holding.keyMisfit(record.key))
    why = std::string("the key is no ") + holding.keyIsNo + " (" + *badKey + ")";
  else if (auto badValue = holding.valueMisfit(record.value)) why = *badValue;
  else return;
  failWith(recordName(RecordOrigin{file, record.key}) + ": " + why + ": the file does not hold " + holding.holds +
           ", and is left as it is");
}

void checkFirstAndLast(DB_ENV* env, PresentFile& file, const std::atomic<bool>* stop) {
  lookGoesOn(stop, LookStage::Records);
  file.db = openReadOnly(env, file.file);
  file.first = recordAt(file.db.get(), DB_FIRST);
  if (file.first) file.last = recordAt(file.db.get(), DB_LAST);
  for (const std::optional<Record>* record : {&file.first, &file.last})
    if (*record) checkRecord(file.shown(), *file.holding, **record);
}

// The stored bytes of the meta keys the look reads (nothing for a key
// without a record).
struct MetaRecords {
  std::optional<Bytes> nextIdentifier, currentTime, currentlyAlive, keepDead;
  std::optional<Bytes> bestRating;  // not required: 0 when absent
};

// The meta keys that a stored population cannot do without: opening would
// otherwise write their initial values over it ("bestRating" has a default).
const std::pair<const char*, std::optional<Bytes> MetaRecords::*> kRequiredMetaKeys[] = {
    {"nextIdentifier", &MetaRecords::nextIdentifier},
    {"currentTime", &MetaRecords::currentTime},
    {"currentlyAlive", &MetaRecords::currentlyAlive},
    {"keepDead", &MetaRecords::keepDead},
};

MetaRecords readMetaRecords(DB* meta) {
  MetaRecords records;
  for (const auto& [key, field] : kRequiredMetaKeys) records.*field = dbGetBytes(meta, nullptr, encodeToDB(key));
  records.bestRating = dbGetBytes(meta, nullptr, encodeToDB(std::string("bestRating")));
  return records;
}

// A meta value as its kind; nothing when it is missing or does not decode
// (the cache build reports that).
template <class V>
std::optional<V> metaValue(const std::optional<Bytes>& stored) {
  if (!stored) return std::nullopt;
  return tryDecodeRecord<V>(ByteSpan(*stored));
}

// Whether a stored meta value says that agents were hatched or are living.
// A value that does not decode counts: nothing is known to be missing.
template <class V, class P>
bool metaSays(const std::optional<Bytes>& stored, P&& test) {
  if (!stored) return false;
  const std::optional<V> value = tryDecodeRecord<V>(ByteSpan(*stored));
  return !value || test(*value);
}

// The look's view of the directory's six files.
class PopulationFiles {
 public:
  PopulationFiles(const DatabaseSpec& spec, const std::vector<DatabaseFile>& files, const std::string& shownDirectory,
                  const std::atomic<bool>* stop)
      : spec_(spec), dir_(shownDirectory), stop_(stop) {
    // In the order of kHoldings: "meta" first.
    for (const Holding& holding : kHoldings)
      for (const DatabaseFile& f : files)
        if (f.name == spec.*holding.file) present_.push_back({&holding, f, {}, {}, {}, {}, {}});
  }

  // Every page, which file is which, and the first and the last record of
  // each file: what each file is on its own.
  void lookAtEach(DB_ENV* env) {
    // Every page first: Berkeley DB must not meet a page of zeros when it
    // reads the records.
    for (PresentFile& f : present_) {
      CheckedPages pages = checkPages(f.file.directory, f.name(), stop_, f.shown());
      f.id = pages.id;
      f.latest = pages.latest;
    }
    // Then which file is which: Berkeley DB tells them apart by their ids.
    refuseSharedFileIds(present_);
    for (PresentFile& f : present_) checkFirstAndLast(env, f, stop_);
  }

  std::vector<PresentFile>& present() { return present_; }

  const PresentFile* find(const std::string& name) const {
    for (const PresentFile& f : present_)
      if (f.name() == name) return &f;
    return nullptr;
  }
  // Present and without a record.
  bool empty(const std::string& name) const {
    const PresentFile* f = find(name);
    return f != nullptr && !f->first;
  }

  // The stored population's agreement: refuses, before anything is written,
  // files that would have the opening found a new population over agents
  // (or any other records), or lose the living agents. "landmarks" and
  // "generations" may be missing (they are rebuilt), and so may the seeds
  // of a population that has not run a generation. True when "meta" holds a
  // key.
  bool checkAgreement(const std::optional<MetaRecords>& meta) {
    if (!meta) {
      refuseRecordsWithoutMeta();
      return false;
    }
    for (const auto& [key, field] : kRequiredMetaKeys)
      if (!((*meta).*field)) refuse(spec_.metaDBFile, std::string("lacks the key \"") + key + "\"");
    const bool living =
        metaSays<IdentifierList>(meta->currentlyAlive, [](const IdentifierList& ids) { return !ids.empty(); });
    const bool hatched = metaSays<std::int32_t>(meta->nextIdentifier, [](std::int32_t n) { return n != 0; });
    if (living || hatched) requireRecords(spec_.agentDBFile, "counts agents");
    if (living) requireRecords(spec_.genomeDBFile, "lists living agents");
    return true;
  }

  // The last key of each file no later than "meta" allows.
  void checkEnds(const MetaRecords& meta) {
    const std::optional<std::int32_t> next = metaValue<std::int32_t>(meta.nextIdentifier);
    const std::optional<std::int32_t> time = metaValue<std::int32_t>(meta.currentTime);
    for (const PresentFile& f : present_) {
      if (!f.last) continue;
      const std::int32_t key = decodeRecord<std::int32_t>(ByteSpan(f.last->key));
      const std::string record = recordName(RecordOrigin{f.shown(), f.last->key});
      switch (f.holding->bound) {
        case KeyBound::None:
          break;
        case KeyBound::HandedOut:
          // Identifiers are handed out from 1 up; a negative key sorts after
          // every one of them.
          if (next && (key < 0 || key > *next))
            failWith(record + ": after the last identifier \"" + spec_.metaDBFile + "\" has handed out (" +
                     std::to_string(*next) + ")" + kDoNotFit);
          break;
        case KeyBound::CurrentTime:
          if (time && (key < 0 || key > *time))
            failWith(record + ": after the time \"" + spec_.metaDBFile + "\" says the population is at (" +
                     std::to_string(*time) + ")" + kDoNotFit);
          // A generation is written as the time moves on from it: the
          // population's current one has none yet.
          if (time && *time > 0 && f.holding->file == &DatabaseSpec::generationDBFile && key == *time)
            failWith(record + ": the time \"" + spec_.metaDBFile + "\" says the population is at, which has no "
                     "generation yet" + kDoNotFit);
          break;
      }
    }
  }

  // Where the store fixes a file's end, a copy of the file from earlier in
  // the population's life ends before it (the bounds above refuse one from
  // later). Each rule holds in every state the writers leave, a population
  // killed at any point and recovered included:
  //   - "generations" ends with the generation before the current time,
  //     unless an earlier program's index rebuild cut it short, at a
  //     generation whose agents all lived on to the next time (this
  //     program's rebuild writes every generation up to the current time);
  //   - no genome comes after the last agent (a genome is stored with its
  //     agent's record, and removed with it or before it);
  //   - the last landmark set the best rating "meta" holds (a best rating is
  //     raised only together with a landmark; it may be lowered by hand).
  // What a refusal of an older copy of an index says: an index is rebuilt
  // from the other files.
  std::string olderCopy(const std::string& index) const {
    return " (a file older than the population? restore it from a copy of the population" +
           indexRemedy(spec_, index) + ")";
  }

  void checkNoneOlder(const MetaRecords& meta) {
    const PresentFile* agents = find(spec_.agentDBFile);
    const std::optional<std::int32_t> time = metaValue<std::int32_t>(meta.currentTime);
    if (const PresentFile* generations = find(spec_.generationDBFile);
        time && *time > 0 && generations && generations->last && agents) {
      const std::int32_t last = decodeRecord<std::int32_t>(ByteSpan(generations->last->key));
      if (last < *time - 1) {
        // Where such a rebuild would have gone on: an agent of the
        // generation (one whose record is there) died at the next time.
        for (std::int32_t id : decodeRecord<IdentifierList>(ByteSpan(generations->last->value))) {
          lookGoesOn(stop_, LookStage::Records);
          if (const auto agent = dbGetTxn<Agent>(agents->db.get(), nullptr, id);
              agent && !lifespanIncludes((*agent)->lifespan, last + 1))
            failWith(recordName(RecordOrigin{generations->shown(), generations->last->key}) +
                     ": the last generation, yet \"" + spec_.metaDBFile + "\" says the population is at time " +
                     std::to_string(*time) + olderCopy(generations->name()) + kDoNotFit);
        }
      }
    }
    if (const PresentFile* genomes = find(spec_.genomeDBFile); agents && agents->last && genomes && genomes->last) {
      const std::int32_t lastAgent = decodeRecord<std::int32_t>(ByteSpan(agents->last->key));
      const std::int32_t lastGenome = decodeRecord<std::int32_t>(ByteSpan(genomes->last->key));
      if (lastAgent < lastGenome)
        failWith(recordName(RecordOrigin{agents->shown(), agents->last->key}) + ": the last agent, yet \"" +
                 genomes->name() + "\" holds a genome after it (record " + std::to_string(lastGenome) +
                 "; a file older than the population?)" + kDoNotFit);
    }
    if (const PresentFile* landmarks = find(spec_.landmarkDBFile); landmarks && landmarks->last) {
      const std::string record = recordName(RecordOrigin{landmarks->shown(), landmarks->last->key});
      const Agent landmark = decodeRecord<Agent>(ByteSpan(landmarks->last->value));
      if (const std::optional<std::int32_t> best = metaValue<std::int32_t>(meta.bestRating);
          best && landmark.rating < *best)
        failWith(record + ": the last landmark, rated " + std::to_string(landmark.rating) + ", yet \"" +
                 spec_.metaDBFile + "\" says the best rating is " + std::to_string(*best) +
                 olderCopy(landmarks->name()) + kDoNotFit);
    }
  }

  // Every agent "meta" lists as living, read as the living-agent loader
  // reads it: a record missing or one that does not decode is refused
  // before anything is written.
  // (The agreement above has refused living agents without "agents" or
  // "genomes".)
  std::optional<LivingAgents> readLiving(const MetaRecords& meta) {
    const std::optional<IdentifierList> ids = metaValue<IdentifierList>(meta.currentlyAlive);
    if (!ids || ids->empty()) return std::nullopt;
    const PresentFile* landmarks = find(spec_.landmarkDBFile);
    const LivingAgentFiles files{find(spec_.metaDBFile)->db.get(), find(spec_.agentDBFile)->db.get(),
                                 find(spec_.genomeDBFile)->db.get(), landmarks ? landmarks->db.get() : nullptr};
    LivingAgents living;
    for (std::int32_t id : *ids) {
      lookGoesOn(stop_, LookStage::Living);
      living.insert_or_assign(id, readLivingAgent(files, nullptr, id));
    }
    return living;
  }

  // The seed of the current time, once the population has run a generation.
  void checkCurrentSeed(const MetaRecords& meta) {
    const std::optional<std::int32_t> time = metaValue<std::int32_t>(meta.currentTime);
    if (!time || *time == 0) return;
    const PresentFile* seeds = find(spec_.randomSeedDBFile);
    if (seeds && dbHasBytes(seeds->db.get(), nullptr, encodeToDB(*time))) return;
    refuseMissingSeed(seeds ? seeds->shown() : spec_.randomSeedDBFile, spec_.metaDBFile, *time);
  }

 private:
  [[noreturn]] void refuse(const std::string& file, const std::string& why) const {
    failWith(dir_ + ": the population is damaged: \"" + file + "\" " + why + "; it is left as it is");
  }

  // "meta" missing or empty: a population whose other files hold records
  // would be founded anew over them.
  void refuseRecordsWithoutMeta() const {
    const std::string metaIs = find(spec_.metaDBFile) ? "is empty" : "is missing";
    if (const PresentFile* agents = find(spec_.agentDBFile); agents && agents->first)
      refuse(spec_.metaDBFile, metaIs + " while \"" + spec_.agentDBFile + "\" holds agents");
    std::vector<std::string> holding;
    for (const PresentFile& f : present_)
      if (f.holding->file != &DatabaseSpec::metaDBFile && f.first) holding.push_back("\"" + f.name() + "\"");
    if (holding.empty()) return;
    std::string names = holding.front();
    for (std::size_t i = 1; i < holding.size(); ++i) names += (i + 1 == holding.size() ? " and " : ", ") + holding[i];
    refuse(spec_.metaDBFile, metaIs + " while " + names + (holding.size() == 1 ? " holds" : " hold") + " records");
  }

  void requireRecords(const std::string& file, const char* what) const {
    if (!find(file)) refuse(file, "is missing while \"" + spec_.metaDBFile + "\" " + what);
    if (empty(file)) refuse(file, "is empty while \"" + spec_.metaDBFile + "\" " + what);
  }

  const DatabaseSpec& spec_;
  const std::string& dir_;
  const std::atomic<bool>* stop_;
  std::vector<PresentFile> present_;
};

// `reach` made `at` on `file` when that is later.
void noteReach(std::optional<FileReach>& reach, const DatabaseFile& file, const std::optional<LogPosition>& at) {
  if (at && (!reach || *at > reach->at)) reach = FileReach{file.shownAs(), *at};
}

}  // namespace

void ReadingEnvironmentCloser::operator()(DB_ENV* env) const {
  allowClosing(env);
  (void)env->close(env, 0);
  // Its failure, if any, follows a failure already reported.
  forgetDbDiagnostics();
}

ReadingEnvironment openReadingEnvironment(const std::string& directory) {
  DB_ENV* handle = nullptr;
  checkDb("db_env_create", db_env_create(&handle, 0));
  ReadingEnvironment env(handle);
  env->set_errcall(handle, forwardDbMessage);
  checkDb("DB_ENV->open " + directory,
          env->open(handle, directory.c_str(), DB_CREATE | DB_INIT_MPOOL | DB_PRIVATE, 0));
  return env;
}

void refuseMissingSeed(const std::string& seedFile, const std::string& metaFile, std::int32_t time) {
  // The seed file ends before "meta", or "meta" goes on beyond the seeds:
  // either may be the copy from another moment.
  failWith(recordName(RecordOrigin{seedFile, encodeToDB(time)}) + ": missing, yet \"" + metaFile +
           "\" says the population is at time " + std::to_string(time) + " (an older \"" + seedFile +
           "\" or a later \"" + metaFile + "\"? restore both from a copy of the population)" + kDoNotFit);
}

std::string DatabaseFile::path() const { return joinPath(directory, name); }

std::string DatabaseFile::openedAs() const { return fromArchive ? path() : name; }

std::string DatabaseFile::shownAs() const { return fromArchive ? name + ".bz2" : name; }

std::vector<DatabaseFile> plainDatabaseFiles(const DatabaseSpec& spec, const std::vector<DatabaseFile>& decompressed) {
  std::vector<DatabaseFile> files;
  for (const std::string& name : databaseFileNames(spec)) {
    const std::string path = joinPath(spec.environmentDirectory, name);
    // An index of no bytes holds nothing to look at: it is rebuilt as a
    // missing one is.
    const bool index = name == spec.landmarkDBFile || name == spec.generationDBFile;
    std::error_code error;
    if (isNonDirectoryEntry(path) && !(index && std::filesystem::file_size(path, error) == 0 && !error))
      files.push_back(DatabaseFile{name, spec.environmentDirectory, false});
    for (const DatabaseFile& f : decompressed)
      if (f.name == name) files.push_back(f);
  }
  return files;
}

FileLook checkPopulationFiles(const DatabaseSpec& spec, const std::vector<DatabaseFile>& present,
                              const std::string& shownDirectory, const std::atomic<bool>* stop) {
  // The environment outlives the files' handles.
  const ReadingEnvironment env = openReadingEnvironment(spec.environmentDirectory);
  PopulationFiles files(spec, present, shownDirectory, stop);
  files.lookAtEach(env.get());
  FileLook look;
  for (const PresentFile& f : files.present()) {
    if (f.last) look.lastKeys.emplace(f.name(), f.last->key);
    if (!f.file.fromArchive) noteReach(look.reach, f.file, f.latest);
  }
  std::optional<MetaRecords> meta;
  if (const PresentFile* m = files.find(spec.metaDBFile); m && m->first) meta = readMetaRecords(m->db.get());
  look.holdsPopulation = files.checkAgreement(meta);
  if (meta) {
    files.checkCurrentSeed(*meta);
    files.checkEnds(*meta);
    files.checkNoneOlder(*meta);
    look.living = files.readLiving(*meta);
    look.bestRating = metaValue<std::int32_t>(meta->bestRating);
  }
  return look;
}

FileLook checkPopulationFiles(const DatabaseSpec& spec, const std::vector<DatabaseFile>& files,
                              const std::atomic<bool>* stop) {
  return checkPopulationFiles(spec, files, spec.environmentDirectory, stop);
}

FileLook checkPopulationFiles(const DatabaseSpec& spec) { return checkPopulationFiles(spec, plainDatabaseFiles(spec)); }

void checkEachFile(const DatabaseSpec& spec, const std::vector<DatabaseFile>& files, const std::atomic<bool>* stop) {
  if (files.empty()) return;
  const ReadingEnvironment env = openReadingEnvironment(spec.environmentDirectory);
  PopulationFiles(spec, files, spec.environmentDirectory, stop).lookAtEach(env.get());
}

std::optional<FileReach> latestReach(const std::vector<DatabaseFile>& files, const std::atomic<bool>* stop) {
  std::optional<FileReach> reach;
  for (const DatabaseFile& f : files) noteReach(reach, f, latestLogPosition(f.directory, f.name, stop));
  return reach;
}

}  // namespace kestrova
