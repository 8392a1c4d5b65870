#include "database/opening/Opening.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "database/FileCheck.h"
#include "database/FileIdCheck.h"
#include "database/LogFiles.h"
#include "database/MarkerFile.h"
#include "database/PageCheck.h"
#include "database/PopulationEnvironment.h"
#include "database/RecoveryFailure.h"
#include "database/Transaction.h"
#include "database/opening/Archives.h"
#include "database/opening/OpeningPlan.h"
#include "database/opening/OwnedFolder.h"
#include "database/opening/Placement.h"
#include "database/opening/RecoveryAside.h"
#include "database/opening/Room.h"
#include "support/Error.h"
#include "support/Logging.h"

namespace kestrova {

namespace {

namespace fs = std::filesystem;

// The folder earlier versions decompressed ".bz2" copies into, beside the
// population.
constexpr const char* kEarlierUnpackingFolder = ".kestrova-unpacking";

// The population directory of a writer, and the folders it lies in.
void ensureDirectory(const std::string& dir) {
  if (isDirectory(dir)) return;
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) failWith(dir + ": cannot create the directory: " + error.message());
}

std::string listable(const std::string& dir) { return dir.empty() ? "." : dir; }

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

bool holds(const std::vector<DatabaseFile>& files, const std::string& name) {
  return std::any_of(files.begin(), files.end(), [&](const DatabaseFile& f) { return f.name == name; });
}

std::string repairCommandFor(const OpeningMode& mode, const std::string& dir) {
  return mode.repairCommand.empty() ? "build-population " + dir + " PROBLEM --generations 0" : mode.repairCommand;
}

// The indexes ("landmarks", "generations") in the directory that hold no
// byte: an index cut to nothing is an empty one, rebuilt from the other
// files as a missing one is (FileCheck.h's plainDatabaseFiles passes them
// over).
std::vector<std::string> emptyIndexes(const DatabaseSpec& spec) {
  std::vector<std::string> names;
  for (const std::string& index : {spec.landmarkDBFile, spec.generationDBFile}) {
    struct stat st;
    if (::stat(joinPath(spec.environmentDirectory, index).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_size == 0)
      names.push_back(index);
  }
  return names;
}

// Removes them before the environment opens (Berkeley DB takes no file of
// no bytes for a database): nothing is lost, as nothing was there.
void removeEmptyIndexes(const DatabaseSpec& spec) {
  for (const std::string& index : emptyIndexes(spec)) {
    const std::string path = joinPath(spec.environmentDirectory, index);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      const int e = errno;
      failWith(path + ": cannot remove the empty index to rebuild it: " + std::strerror(e));
    }
  }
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
    if (holds(files, name)) continue;
    failWith(joinPath(spec.environmentDirectory, name) +
             ": the file is missing (nor is it there as \"" + name + ".bz2\"), yet it is one of the population's "
             "files (by the id \"DoNotIndex\" records, or the log registers, for it), and the population was not "
             "closed cleanly: the commits its log holds cannot be recovered without it. Put the file back as the last "
             "run left it (from a copy of the population); nothing was changed");
  }
}

// What the marker says of the log, held against the log found (when the log
// itself is without fault):
//   - each file the log registers (LogFiles.h), at its last registration,
//     under the id the marker records for it: a log whose registrations
//     name the population's files under other ids is another population's,
//     whatever its number (recovery would replay nothing of it into these
//     files, in silence);
//   - after a run that did not close cleanly, the newest log file the
//     marker records is there: the files before it, whole, do not tell that
//     it is gone, and recovery from them would lose its commits in silence
//     (`endLost`: recovery from what is there loses that alone).
// The ids are the marker's own (not those learnt from the log: a marker
// that records none leaves the log's registrations to FileIdCheck.h).
std::optional<LogFault> logAgainstMarker(const LogInspection& log, const RecordedFileIds& recorded,
                                         std::optional<std::uint32_t> newest, LastClosing closing) {
  for (const auto& [name, r] : lastRegistrations(log)) {
    const auto id = recorded.find(name);
    if (id == recorded.end() || id->second == r.file.id) continue;
    return LogFault{logFileName(r.at.file),
                    "the log registers \"" + name + "\" (at byte " + std::to_string(r.at.offset) +
                        ") under a file id that \"DoNotIndex\" does not record for it: the log files are not this "
                        "population's (another population's log under this population's names?)"};
  }
  if (newest && closing != LastClosing::Clean && !log.files.empty() && log.files.back() < *newest)
    return LogFault{logFileName(log.files.back() + 1),
                    "the log file is missing (\"DoNotIndex\" records that the log had come to \"" +
                        logFileName(*newest) + "\", and the log files end at \"" + logFileName(log.files.back()) +
                        "\"): the commits it held are lost",
                    true};
  return std::nullopt;
}

// What the look before anything is written found, and the plan it led to.
struct FirstLook {
  LogInspection log;
  OpeningPlan plan;
  // The look at the files, when it came before recovery.
  std::optional<FileLook> files;
  // The database files present.
  std::vector<DatabaseFile> present;
};

// The look before anything is written, the same for the writer and the
// browser, every check that needs no recovery: the files (".bz2" copies
// decompressed aside among them) told apart by their ids, the log
// (LogFiles.h) with the ids the files carry (and, for a marker without
// ids, the ids it registers the files with, learnt by the lock), the log
// held against the marker, how far the files' log positions reach, and the
// plan (OpeningPlan.h) that decides what to do about the last run's end.
// Files that hold every commit are what Berkeley DB will read: they are
// looked at whole (FileCheck.h), and so are files taken without their log;
// ".bz2" copies that recovery will replay the log into are looked at on
// their own. Raises the refusal.
template <class Plan>
FirstLook lookFirst(const DatabaseSpec& spec, PopulationLock& lock, const StagedArchives& archives,
                    const std::atomic<bool>* stop, Plan&& planFor) {
  // The files as the opening will use them, ".bz2" copies decompressed: every
  // check of which file is which comes here, first, before the log is held
  // against them (a file copied over another is named with it, and one of
  // another population as such, not as a file the log does not know).
  FirstLook first;
  first.present = archives.databaseFiles();
  const std::vector<DatabaseFile>& files = first.present;
  const RecordedFileIds recorded = lock.recordedFileIds();
  const FileIds ids = checkFileIds(spec, files, recorded, stop);
  first.log = inspectLog(spec.environmentDirectory, &ids, stop);
  LastRun last{closingVerdict(lock.lastClosing(), first.log), &first.log, !files.empty(), std::nullopt};
  // A last log file cut short by a write that found no room, as the writer
  // that met it recorded, is no loss: taken as it is.
  if (first.log.fault && first.log.fault->endLost && first.log.shortLast &&
      lock.shortLog() == first.log.shortLast->number)
    first.log.fault.reset();
  if (!first.log.fault) first.log.fault = logAgainstMarker(first.log, recorded, lock.newestLog(), last.closing);
  // A marker without ids: the log tells them.
  lock.learnFileIds(checkRegisteredFileIds(spec, ids, recorded, first.log, last.closing, files));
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

// Says that the last log file, left unfinished by a kill as the log moved on
// to it, was set aside as `to`.
void reportUnfinishedSetAside(const std::string& dir, const LogInspection& log, const std::string& to) {
  msgWarning(joinPath(dir, logFileName(log.unfinished->number)) + ": " + log.unfinished->what +
             " (a run ended as the log moved on to this file): set aside as \"" + joinPath(dir, to) +
             "\"; the population recovers from the log files before it");
}

// Gives the last log file in `folder` back the length the log made it, when
// it was cut shorter (LogInspection::shortLast): zeros after its records, as
// recovery leaves them.
void restoreLastLogLength(const std::string& folder, const LogInspection& log) {
  if (!log.shortLast) return;
  const std::string path = joinPath(folder, logFileName(log.shortLast->number));
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) >= log.shortLast->madeSize) return;
  if (::truncate(path.c_str(), static_cast<off_t>(log.shortLast->madeSize)) != 0) {
    const int e = errno;
    failWith(path + ": cannot give the log file back its length: " +
             (isRoomError(e) ? roomErrorText(e) : std::string(std::strerror(e))));
  }
}

// Says where a log whose last record was cut short as it was written ends.
void reportCutTail(const std::string& dir, const LogInspection& log) {
  if (!log.cutTail) return;
  msgWarning(joinPath(dir, logFileName(log.cutTail->file)) + ": the log ends in a record cut short as it was "
             "written (a run that ended then: a kill, a power cut); the population recovers to the record before it, "
             "which ends at byte " + std::to_string(log.cutTail->offset));
}

// The placement before the environment opens (Placement.h), when the files
// hold every commit or are taken without their log: the decompressed copies
// brought in (their archives removed), the log files set aside as the plan
// says. The names the log files were set aside as.
struct SetAside {
  std::vector<std::string> all;       // the log's loss accepted
  std::optional<std::string> unfinished;
};
SetAside placeBeforeRecovery(const DatabaseSpec& spec, const OpeningPlan& plan, StagedArchives& archives) {
  const std::string& dir = spec.environmentDirectory;
  std::vector<std::uint32_t> toSetAside;
  if (plan.setAsideLog) toSetAside = logFilesIn(dir);
  else if (plan.setAsideUnfinished) toSetAside = {*plan.setAsideUnfinished};
  std::optional<OwnedFolder> own;
  OwnedFolder* folder = archives.folder();
  if (folder == nullptr) {
    if (toSetAside.empty()) return {};
    own.emplace(OwnedFolder::create(dir, kPlacingPrefix));
    folder = &*own;
  }
  Placement placement(spec, folder->path());
  SetAside names;
  for (std::uint32_t n : toSetAside) {
    const std::string to = placement.setAside(n);
    if (plan.setAsideLog) names.all.push_back(joinPath(dir, to));
    else names.unfinished = to;
  }
  for (const DatabaseFile& f : archives.files()) {
    placement.bringIn(f.name);
    // As "bzip2 -d" in place leaves it: the plain file, and no archive.
    placement.remove(f.name + ".bz2");
  }
  placement.carryOut(*folder);
  archives.broughtIn();
  return names;
}

// What a writer's opening writes once its look passed, when the files are
// looked at before recovery (they hold every commit, or are taken without
// their log), up to the recovered environment: the placement, the log
// positions of files that came without their log cleared (in an environment
// without a log, before the population's own is opened), empty indexes
// removed, and the environment opened with recovery.
struct WentAhead {
  Recovered recovered;
  std::vector<std::string> setAside;  // the log files' new names, the loss accepted
};
WentAhead goAhead(const DatabaseSpec& spec, const OpeningPlan& plan, const LogInspection& log,
                  StagedArchives& archives) {
  const std::string& dir = spec.environmentDirectory;
  const std::vector<std::string> decompressed = namesOf(archives.files());
  const SetAside setAside = placeBeforeRecovery(spec, plan, archives);
  if (setAside.unfinished) reportUnfinishedSetAside(dir, log, *setAside.unfinished);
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
  removeEmptyIndexes(spec);
  if (!plan.setAsideLog) {
    restoreLastLogLength(dir, log);
    reportCutTail(dir, log);
  }
  return WentAhead{openEnvironment(dir, dir), setAside.all};
}

// After an accepted loss of the log: where the population goes on from,
// said as the builder then goes on (a population that holds no agent is
// founded anew).
void reportAcceptedLoss(PopulationDatabase& db, const OpeningPlan& plan, const std::vector<std::string>& setAside) {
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
      at = "the population continues at time " + std::to_string(time->get()) +
           (plan.lostEnd ? ", as the log files that are there hold it" : ", as its database files hold it");
    }
  } catch (const DecodeError&) {
  }
  if (plan.lostEnd) {
    msgWarning("The loss of the log's end is accepted (" + *plan.lostEnd + "): " + at +
               "; whatever was committed after that is gone");
    return;
  }
  std::string asides;
  for (const std::string& name : setAside) asides += (asides.empty() ? "" : ", ") + ("\"" + name + "\"");
  if (plan.filesHoldEveryCommit()) lost = " (it was closed cleanly: nothing is lost)";
  msgWarning("The loss of the log is accepted: " + at + lost +
             (asides.empty() ? std::string("; no log file was there") : "; the log files are set aside as " + asides));
}

// The look at the files a recovery made aside, as Berkeley DB will read
// them once placed, and their ids held to those the population records
// (recovery may have made a file the look before it did not see). A page of
// zeros that recovery added past the end a file had is the file cut short,
// and said so.
FileLook lookAtRecovered(const DatabaseSpec& spec, const RecoveryAside& aside, const PopulationLock& lock) {
  const std::string& dir = spec.environmentDirectory;
  DatabaseSpec copy = spec;
  copy.environmentDirectory = aside.folder();
  const std::string why = " (found once the log was replayed into a copy of the files, as the population was not "
                          "closed cleanly; every file is left as its last run left it)";
  return lookSaying(why, [&] {
    aside.refuseFilesCutShort();
    checkFileIds(spec, aside.files(), lock.recordedFileIds());
    return checkPopulationFiles(copy, aside.files(), dir);
  });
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
                            const StagedArchives& archives, const PopulationLock& lock) {
  const std::string& dir = spec.environmentDirectory;
  std::vector<std::uint32_t> logs = logFilesIn(dir);
  if (plan.setAsideUnfinished) std::erase(logs, *plan.setAsideUnfinished);
  RecoveryAside aside(spec, archives.databaseFiles(), logs);
  restoreLastLogLength(aside.folder(), log);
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
  result.look = lookAtRecovered(spec, aside, lock);
  if (const std::optional<std::string> unfinished = aside.place(plan.setAsideUnfinished))
    reportUnfinishedSetAside(dir, log, *unfinished);
  reportCutTail(dir, log);
  removeEmptyIndexes(spec);
  result.recovered = openEnvironment(dir, dir, false);
  return result;
}

std::unique_ptr<PopulationDatabase> openToWrite(const DatabaseSpec& spec, const OpeningMode& mode) {
  const std::string& dir = spec.environmentDirectory;
  ensureDirectory(dir);
  PopulationLock lock = PopulationLock::toWrite(dir);
  // Indexes of no bytes are empty, not missing (the opening removes them to
  // rebuild them).
  const std::vector<std::string> emptied = emptyIndexes(spec);
  // An opening that ended as it put files in place left the rest of its
  // moves to this one: the look sees the files as that opening made them.
  sweepLeftovers(spec);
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
    RecoveredAside aside = recoverAside(spec, plan, first.log, archives, lock);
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
    plan = plan.afterFailedRecovery(failed->message, failed->logAtFault, mode.acceptLostLog);
    if (plan.refusal) failWith(*plan.refusal);
    msgWarning(failed->message);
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
  for (const std::string& file : databaseFileNames(spec))
    if (!holds(first.present, file) && std::find(emptied.begin(), emptied.end(), file) == emptied.end())
      db->missingAtOpening.insert(file);
  // Recovery has left every commit in the database files; from the first
  // commit of this opening on they may lack some until a clean close.
  db->markOpen();
  initialiseMeta(*db);
  if (plan.setAsideLog || plan.lostEnd) reportAcceptedLoss(*db, plan, went->setAside);
  return db;
}

// Notes the key of each file's last record as the opening's look found it:
// while the population is browsed, every walk forward through the file must
// still reach it.
void noteLastKeys(PopulationDatabase& db, const DatabaseSpec& spec, const FileLook& look) {
  for (const auto& [cell, file] : databaseCells(spec))
    if (const auto last = look.lastKeys.find(file); last != look.lastKeys.end())
      db.noteLastKeyAtOpening(cell, last->second);
}

// Refuses what a browser cannot open without writing, once the builder's
// opening would go ahead (so that the command named mends it): a missing
// file (the builder rebuilds an index and creates any other empty: the look
// has refused those "meta" says hold records, yet a file that held what
// "meta" does not count, the genomes of dead agents say, is worth
// restoring), an index of no bytes (rebuilt as a missing one is), an empty
// "landmarks" where "meta" holds a best rating above 0 (the builder
// rebuilds it, saying what was lost: PopulationCacheIO.h), a missing
// marker. A file stored only compressed is browsed from the copy the look
// decompressed.
void refuseUnbrowsable(const DatabaseSpec& spec, const std::string& repair, const PopulationLock& lock,
                       const std::vector<DatabaseFile>& present, const FileLook& look) {
  const std::string& dir = spec.environmentDirectory;
  const std::string rebuilds = "`" + repair + "` rebuilds it";
  const auto rebuildsIndex = [&](const std::string& file) {
    return rebuilds + (file == spec.landmarkDBFile ? " " + landmarksRebuiltFromAgents(spec) : "");
  };
  const std::vector<std::string> empty = emptyIndexes(spec);
  for (const std::string& file : databaseFileNames(spec)) {
    if (holds(present, file)) continue;
    if (std::find(empty.begin(), empty.end(), file) != empty.end())
      failWith(dir + ": \"" + file + "\" is empty (it holds no byte, not even a database's first page); " +
               rebuildsIndex(file));
    const bool index = file == spec.landmarkDBFile || file == spec.generationDBFile;
    failWith(dir + ": \"" + file + "\" is missing; " +
             (index ? rebuildsIndex(file)
                    : "if it held records, restore it from a copy of the population; `" + repair +
                          "` creates it empty"));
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
  if (pendingPlacement(spec))
    failWith(dir + ": an opening ended (killed, or a move failed) as it put files in place; `" + repair +
             "` completes the placement");
  // A "meta" missing is looked at as the builder looks at it: damage when
  // the other files hold records, no population when none does.
  auto archives = std::make_unique<StagedArchives>(StagedArchives::aside(spec, mode.stop));
  FirstLook first = lookFirst(spec, lock, *archives, mode.stop,
                              [&](const LastRun& last) { return planBrowserOpening(dir, last, repair); });
  // The plan lets a browser open only files that hold every commit, by the
  // verdict the look went by: the look has seen them whole.
  FileLook& look = *first.files;
  if (!look.holdsPopulation) failWith(dir + " holds no population");
  refuseUnbrowsable(spec, repair, lock, first.present, look);
  DB_ENV* env = openBrowsingEnvironment(dir);
  // The decompressed copies go with the population.
  auto db = std::make_unique<PopulationDatabase>(env, spec, std::move(lock), PopulationAccess::Browse,
                                                 std::move(archives));
  db->livingAtOpening = std::move(look.living);
  noteLastKeys(*db, spec, look);
  return db;
}

}  // namespace

void sweepLeftovers(const DatabaseSpec& spec) {
  const std::string dir = listable(spec.environmentDirectory);
  for (const char* prefix : kBesidePrefixes)
    removeStaleFolders(dir, prefix, [&](const std::string& folder) { completePlacement(spec, folder); });
  // A list the sweep left (another user's folder, which that user's
  // opening completes): the files may be part placed.
  if (const std::optional<std::string> list = pendingPlacement(spec))
    failWith(dir + ": an opening of another user ended as it put files in place, and its list of moves (\"" + *list +
             "\") waits for that user's next opening by build-population to complete it (nothing was changed)");
  const std::string earlier = joinPath(dir, kEarlierUnpackingFolder);
  struct stat st;
  if (::lstat(earlier.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) {
    std::error_code ignored;
    fs::remove_all(earlier, ignored);
  }
}

std::unique_ptr<PopulationDatabase> openPopulationDatabase(const DatabaseSpec& spec, const OpeningMode& mode) {
  return mode.access == PopulationAccess::Browse ? openToBrowse(spec, mode) : openToWrite(spec, mode);
}

}  // namespace kestrova
