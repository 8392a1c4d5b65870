#pragma once
// What an opening does about the way the population's last run ended,
// decided in one place from the two witnesses of that end: the marker
// ("DoNotIndex", MarkerFile.h) and the log files (LogFiles.h).
//
// The database files hold every commit when the last writer closed the
// population cleanly: the marker says "closed", or, in a marker written
// before the closing was recorded (empty), the log ends in the closing's
// checkpoint or there is no log. Such files are looked at before anything
// is written (before recovery, which appends to the log), so that a refusal
// leaves every file as it was. Otherwise the log holds commits the files
// may lack: the writer recovers first and looks after, and the browser,
// which writes nothing, refuses.
//
// The log is at fault when recovery would lose commits in silence (a log
// file missing, empty or damaged before its end; LogInspection::fault), and
// after an unclean close when the files came without any log file: the
// writer refuses then, naming the log file and saying what the user can do,
// unless the loss is accepted (the log files set aside, the database files
// adopted as they are). Database files without log files after a clean
// close are adopted too: their log positions are cleared, so Berkeley DB
// takes them without the log they were written with. A last log file that a
// kill left unfinished at a file switch (LogInspection::unfinished) is set
// aside before recovery; the files before it are the whole log.
//
// A browser opens only files that hold every commit; it refuses a log at
// fault in the writer's words and with the writer's remedy (the writer's
// opening would refuse it too), and any other unclean end with the command
// that recovers it.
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
  LastClosing marker = LastClosing::Unknown;
  const LogInspection* log = nullptr;
  // Whether any of the six database files is in the directory (as itself or
  // as a ".bz2" copy).
  bool databaseFiles = false;
};

struct OpeningPlan {
  // The refusal's message; nothing is to be written.
  std::optional<std::string> refusal;
  // The database files hold every commit: they are looked at before
  // recovery (by the browser, without it).
  bool filesHoldEveryCommit = false;
  // The database files are taken without their log: their log positions
  // are cleared, after the look.
  bool adoptFiles = false;
  // The log files are set aside ("lost.log.*"): their loss is accepted.
  bool setAsideLog = false;
  // The last log file, left unfinished at a file switch, set aside.
  std::optional<std::uint32_t> setAsideUnfinished;

  // Whether the look at the files comes before recovery.
  bool lookBeforeRecovery() const { return filesHoldEveryCommit || adoptFiles; }
};

// `repair` is the command that opens the population for writing and runs
// nothing ("build-population DIR PROBLEM --generations 0").
OpeningPlan planWriterOpening(const std::string& directory, const LastRun& last, bool acceptLostLog,
                              const std::string& repair);
OpeningPlan planBrowserOpening(const std::string& directory, const LastRun& last, const std::string& repair);

}  // namespace kestrova
