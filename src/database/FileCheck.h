#pragma once
// Whether the database files of a population are whole and hold what their
// names say, looked at before anything is written into them.
//
// `checkPopulationFiles(spec, files)` looks at each of the six database
// files that is present (`files`: those in the directory, and those kept
// only as ".bz2" copies, decompressed aside, each read where it lies; a
// missing one is looked at when it is created), in this order:
//   1. every page (checkPages, PageCheck.h): pages of zeros, a file cut short;
//   2. which file is which: no two files may carry the same Berkeley DB file
//      id (PageLayout.h), which its cache tells open files apart by; a file
//      copied over another carries its original's id: "agents and landmarks
//      carry the same Berkeley DB file id: one of them was copied from the
//      other, so one does not hold what its name says; restore it from a
//      copy of the population, and both are left as they are" (DamagedFile,
//      as for a damaged page; refuseSharedFileIds, FileIdCheck.h; the files
//      are held to the ids the population recorded by checkFileIds, below);
//   3. its first and its last record, read through Berkeley DB: each must
//      decode as a record of that file, key and value, as every reader
//      decodes it (bytes after the value ignored; of "meta", the key only:
//      its values are decoded by the cache build, and one that does not
//      decode is left as it is at opening). A file that does not fit is
//      refused naming it and the record: "generations: record
//      \"keepDead\": too few bytes. Failed reading at byte position 8: the
//      file does not hold generations, and is left as it is";
//   4. the files' agreement with "meta", from the records read above and
//      the meta keys "nextIdentifier", "currentTime", "currentlyAlive" and
//      "keepDead" (a value that does not decode is left to the cache build,
//      which reports it): refused as "DIR: the population is damaged:
//      \"meta\" is empty while \"agents\" holds agents; it is left as it is"
//      are a "meta" missing or empty while "agents" holds records (or,
//      naming them, while other files do: "... \"meta\" is missing while
//      \"genomes\" and \"generations\" hold records ..."), a "meta" that
//      lacks one of those keys, an "agents" missing or empty while "meta"
//      counts agents (hands out identifiers or lists living ones), and a
//      "genomes" missing or empty while "meta" lists living agents;
//   5. once a population has run a generation ("meta" holds a current time
//      other than 0), the seed of its current time must be stored in
//      "randomSeeds" (a fresh seed is drawn only for a population that has
//      none yet): "randomSeeds: record 12: missing, yet \"meta\" says the
//      population is at time 12 (...)" (`refuseMissingSeed`);
//   6. no file ends later than "meta" says the population has come: the
//      last record of "agents", "genomes" and "landmarks" is an identifier
//      "meta" has handed out (at most "nextIdentifier", which holds the last
//      one handed out), that of "randomSeeds" and "generations" a time step
//      no later than "currentTime": "agents: record 601: after the last
//      identifier \"meta\" has handed out (600): the two files do not fit
//      each other, and are left as they are", "generations: record 9: after
//      the time \"meta\" says the population is at (5): ..."; "generations"
//      holds no record of the current time itself (once that is not 0): "...
//      the time \"meta\" says the population is at, which has no generation
//      yet: ...". A negative key, which sorts after all others, is refused
//      the same way;
//   6a. no file ends earlier than the store's own writes fix its end, which
//      a copy of the file from earlier in the population's life does:
//      "generations" ends with the generation before the current time,
//      unless an earlier program's index rebuild cut it short (at a
//      generation whose agents all lived on to the next time):
//      "generations: record 3: the last generation, yet \"meta\" says the
//      population is at time 9 (a file older than the population? restore
//      it from a copy of the population, or remove it (an index, which the
//      builder rebuilds from the other files)): the two files ...";
//      "agents" ends no earlier than "genomes" (a genome is never stored
//      without its agent):
//      "agents: record 590: the last agent, yet \"genomes\" holds a genome
//      after it (record 600; ...)"; the last landmark's rating is no lower
//      than the best rating "meta" holds (a best rating is raised only with a
//      landmark): "landmarks: record 412: the last landmark, rated 80, yet
//      \"meta\" says the best rating is 95 (...)". (An older "randomSeeds"
//      lacks the seed of the current time, step 5; an older "agents" or
//      "genomes" the records of the agents born since, step 7.)
//   7. every agent "meta" lists as living, read as the cache build reads it
//      (readLivingAgent, PopulationCacheIO.h): its agent record and its
//      genome must be there and decode: "agents: record 1234: missing, yet
//      \"meta\" lists the agent as living".
// It yields what the opening goes on with: whether "meta" holds a key (a
// population is stored), the living agents it read (which the cache build
// takes instead of reading them again: PopulationDatabase::livingAtOpening),
// the key of each file's last record (where a browser's walks must end),
// the best rating "meta" holds (a browser refuses an empty "landmarks" under
// one above 0, which only the builder's rebuild mends), and the latest log
// position a page of a file that keeps its log positions
// carries (not a ".bz2" copy's: those are cleared), for the opening to hold
// against the log's end.
//
// Before recovery, files that may still lack what the log holds are looked
// at only for what needs no recovery: `checkFileIds` (FileIdCheck.h) reads
// each file's first page, refuses two files of one id as step 2 does and a
// file the population did not record (and yields the ids, for the log's
// inspection: LogFiles.h), `checkEachFile`
// makes steps 1 to 3 alone (for ".bz2" copies, which recovery only adds the
// log to), and `latestReach` reads the latest log position any page of the
// files carries.
// A page that fails its checksum on the way is named as DbError names it
// ("DB->open agents: page 0 is damaged (checksum error): restore the file
// from a copy"); the check's own environment is closed after it, its memory
// released. A file decompressed from its ".bz2" copy is named in every
// refusal as the population directory holds it ("agents.bz2: page 57 holds
// zeros ...", "DBcursor->get agents.bz2: page 1 is damaged ...":
// DatabaseFile::shownAs, showDatabaseAs in DBError.h), never by the copy.
//
// An opening that can be stopped (a `stop` flag given) reads it as the look
// goes: before each piece of pages, each file's first and last record, each
// agent the bounds of "generations" are checked with, and each living agent;
// once raised, the look ends with OpeningStopped (lookGoesOn, DBError.h).
//
// The check reads the files through an environment of its own, memory pool
// only and private to the process, so it runs as well on files whose log is
// gone (before their log positions are cleared) as on the files of a
// recovered environment; it must run when the files show what Berkeley DB
// will read: after a clean close (before recovery, which has nothing to
// replay), after recovery, or for files that came without their log. It
// writes nothing, in the files or in any log. It costs about one read of
// the files (their pages), a few records of each, and the records of the
// living agents; each file is opened once.
//
// Thread safety: a plain function on files; Berkeley DB's diagnostics are
// kept per thread (DBError.h).

#include <db.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/DatabaseSpec.h"
#include "database/LogFiles.h"
#include "database/PopulationDatabase.h"

namespace kestrova {

// A database file of the population where the look reads it: `name` in
// `directory`, the population directory, or the directory its ".bz2" copy
// was decompressed into (an absolute path).
struct DatabaseFile {
  std::string name;
  std::string directory;
  bool fromArchive = false;

  std::string path() const;
  // The name Berkeley DB opens it by in an environment of the population
  // directory.
  std::string openedAs() const;
  // As the population directory holds it: "genomes", "genomes.bz2".
  std::string shownAs() const;
};

// The six database files present in the directory (as themselves; an index,
// "landmarks" or "generations", of no bytes counts as missing), with
// `decompressed` (files decompressed from ".bz2" copies) in their places, in
// the order "meta", "agents", "genomes", "randomSeeds", "landmarks",
// "generations".
std::vector<DatabaseFile> plainDatabaseFiles(const DatabaseSpec& spec,
                                             const std::vector<DatabaseFile>& decompressed = {});

// What the look found that the opening needs.
struct FileLook {
  // "meta" holds a key: a population is stored in the directory.
  bool holdsPopulation = false;
  // The living agents, as read by step 7 (nothing when "meta" lists none).
  std::optional<LivingAgents> living;
  // The key of each file's last record, by file name (a file without
  // records has none).
  std::map<std::string, Bytes> lastKeys;
  // The latest log position a page carries, of the files that keep theirs.
  std::optional<FileReach> reach;
  // The best rating "meta" holds (nothing when it holds none, or one that
  // does not decode).
  std::optional<std::int32_t> bestRating;
};

// `stop` (OpeningMode::stop) is read as the look goes: before each piece of
// pages, each file's first and last record, and each living agent
// (lookGoesOn, DBError.h).
FileLook checkPopulationFiles(const DatabaseSpec& spec, const std::vector<DatabaseFile>& files,
                              const std::atomic<bool>* stop = nullptr);
// The files of a copy of the population in another directory (the one `spec` names),
// the population named as `shownDirectory` in refusals.
FileLook checkPopulationFiles(const DatabaseSpec& spec, const std::vector<DatabaseFile>& files,
                              const std::string& shownDirectory, const std::atomic<bool>* stop = nullptr);
// The files in the directory.
FileLook checkPopulationFiles(const DatabaseSpec& spec);

void checkEachFile(const DatabaseSpec& spec, const std::vector<DatabaseFile>& files,
                   const std::atomic<bool>* stop = nullptr);
std::optional<FileReach> latestReach(const std::vector<DatabaseFile>& files, const std::atomic<bool>* stop = nullptr);

// An environment of the memory pool alone over `directory`, private to the
// process (no region files, no log): for reading database files, or for
// what Berkeley DB does only without a log (clearing log positions). Its
// closing is quiet, also after a panic.
struct ReadingEnvironmentCloser {
  void operator()(DB_ENV* env) const;
};
using ReadingEnvironment = std::unique_ptr<DB_ENV, ReadingEnvironmentCloser>;
ReadingEnvironment openReadingEnvironment(const std::string& directory);

// Refuses a population that has run to `time` (not 0) without the seed of
// that time: "randomSeeds: record 12: missing, yet \"meta\" says the
// population is at time 12 (an older \"randomSeeds\" or a later \"meta\"?
// restore both from a copy of the population): the two files do not fit
// each other, and are left as they are".
[[noreturn]] void refuseMissingSeed(const std::string& seedFile, const std::string& metaFile, std::int32_t time);

}  // namespace kestrova
