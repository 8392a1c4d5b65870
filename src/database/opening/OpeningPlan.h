#pragma once
// What an opening does about the way the population's last run ended,
// decided here, for the writer and the browser alike (the one exception,
// what a recovery that failed leads to, is decided here too:
// `afterFailedRecovery`), from the
// witnesses of that end: the marker ("DoNotIndex", MarkerFile.h), the log
// files (LogFiles.h), and the latest log position the database files carry
// (FileCheck.h).
//
// The database files hold every commit when the last writer closed the
// population cleanly: the marker says "closed", or, in a marker written
// before the closing was recorded (empty) or none, a log without fault ends
// in the closing's checkpoint, or there is no log (`closingVerdict`). Such
// files are looked at before anything is written (before recovery, which
// appends to the log), so that a refusal leaves every file as it was.
// Otherwise the log holds commits the files may lack: the writer recovers
// first and looks after, and the browser, which writes nothing, refuses.
//
// The log is at fault, whatever the marker says and before anything is
// concluded from where its walk ended (a walk stopped by damage may stop
// at a checkpoint), when recovery would lose commits in silence or fail:
//   - a log file missing, empty or damaged before its end, or not this
//     population's (LogInspection::fault);
//   - a database file that carries a log position at or after the log's
//     end (`LastRun::reach`): the end was lost (a last log file emptied,
//     zeroed, removed or cut), or the file is a later copy. A last log file
//     that is empty or all zeros is taken as left unfinished by a kill at a
//     file switch (LogInspection::unfinished), and set aside before
//     recovery, only when no database file carries a position in it;
//   - after an unclean close, database files without any log file.
// The writer refuses then, naming the log file and saying what the user can
// do (`logRemedy`), unless the loss is accepted: the log files are set
// aside and the database files adopted as they are, their log positions
// cleared; or, for a log whose end alone is lost after a close that was not
// clean (`endLost`: the newest log file gone, which the marker tells, or the
// last one cut short), recovered from the log there is, losing that end. The browser refuses the same, in the same words, with the same
// remedy. Database files without log files after a clean close are adopted
// too.
//
// Thread safety: plain values and functions.

#include <cstdint>
#include <optional>
#include <string>

#include "database/LogFiles.h"
#include "database/MarkerFile.h"

namespace kestrova {

// What is known of the last run's end, and who opens.
struct LastRun {
  // The verdict on the last run's end: closingVerdict(the marker, *log).
  LastClosing closing = LastClosing::Unknown;
  const LogInspection* log = nullptr;
  // Whether any of the six database files is in the directory (as itself or
  // as a ".bz2" copy).
  bool databaseFiles = false;
  // The latest log position carried by a database file that keeps its log
  // positions through the opening; nothing when none carries one.
  std::optional<FileReach> reach;
};

// Clean when the database files hold every commit; otherwise Unclean when
// the marker or the log says the last run did not close, Unknown when
// nothing tells (a marker from before the closing was recorded, or none,
// over a log at fault).
LastClosing closingVerdict(LastClosing marker, const LogInspection& log);

struct OpeningPlan {
  // The refusal's message; nothing is to be written.
  std::optional<std::string> refusal;
  // The verdict on the last run's end (LastRun::closing).
  LastClosing closing = LastClosing::Unknown;
  // The database files are taken without their log: their log positions
  // are cleared, after the look.
  bool adoptFiles = false;
  // The log files are set aside ("lost.log.*"): their loss is accepted.
  bool setAsideLog = false;
  // The last log file, left unfinished at a file switch, set aside.
  std::optional<std::uint32_t> setAsideUnfinished;
  // What the user can do about a log that is refused (also after a recovery
  // that failed on it): restore it, or accept its loss, and what that
  // costs.
  std::string logRemedy;
  // The log is whole and this population's up to where its end was lost
  // (LogFault::endLost: its newest file missing, its last cut short), after
  // a close that was not clean: accepting the loss recovers from what is
  // there. `lostEnd` says what was lost; once the loss is accepted the
  // opening says so.
  bool endLost = false;
  std::optional<std::string> lostEnd;

  bool filesHoldEveryCommit() const { return closing == LastClosing::Clean; }
  // Whether the look at the files comes before recovery.
  bool lookBeforeRecovery() const { return filesHoldEveryCommit() || adoptFiles; }
  // Whose log positions are cleared before the environment opens: every
  // file's when the files are adopted; after a clean close those of files
  // decompressed from ".bz2" copies (which came without their log); none
  // when recovery replays the log into the files.
  enum class Clear { None, Decompressed, All };
  Clear clearLogPositions() const {
    return adoptFiles ? Clear::All : filesHoldEveryCommit() ? Clear::Decompressed : Clear::None;
  }
  // The same opening once the loss of the log is accepted: the log files set
  // aside, the files taken as they are.
  OpeningPlan acceptingTheLoss() const;
  // The same opening once recovery failed (`failure`, its explanation:
  // RecoveryFailure.h): refused, with the log's remedy when the log is at
  // fault (`logAtFault`), unless the loss of the log is accepted, when the
  // files are taken as they are.
  OpeningPlan afterFailedRecovery(const std::string& failure, bool logAtFault, bool acceptLostLog) const;
};

// `repair` is the command that opens the population for writing and runs
// nothing ("build-population DIR PROBLEM --generations 0").
OpeningPlan planWriterOpening(const std::string& directory, const LastRun& last, bool acceptLostLog,
                              const std::string& repair);
OpeningPlan planBrowserOpening(const std::string& directory, const LastRun& last, const std::string& repair);

}  // namespace kestrova
