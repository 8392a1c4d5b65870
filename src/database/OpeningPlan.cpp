#include "database/OpeningPlan.h"

#include "database/DirectoryEntries.h"

namespace kestrova {

namespace {

// Whether log files hold records (beyond a last file left unfinished).
bool hasLog(const LogInspection& log) { return log.files.size() > (log.unfinished ? 1u : 0u); }

// Whether the database files hold every commit, as the marker and the log
// tell.
bool closedCleanly(const LastRun& last) {
  switch (last.marker) {
    case LastClosing::Clean:
      return true;
    case LastClosing::Unclean:
      return false;
    case LastClosing::Unknown:
      break;
  }
  return !hasLog(*last.log) || last.log->endsWithCheckpoint;
}

// What is wrong with the log, in the words of a refusal: log files that
// would lose commits, or database files without their log after an
// unclean close; nothing when recovery may go ahead.
std::optional<std::string> logFault(const std::string& dir, const LastRun& last) {
  const LogInspection& log = *last.log;
  if (log.fault) return joinPath(dir, log.fault->file) + ": " + log.fault->what;
  if (!hasLog(log) && last.databaseFiles && !closedCleanly(last)) {
    if (log.unfinished) return joinPath(dir, logFileName(log.unfinished->number)) + ": " + log.unfinished->what;
    return dir + ": the log files (\"log.*\") are missing";
  }
  return std::nullopt;
}

// What a user can do about log files that would lose commits.
std::string lostLogRemedy(const LastRun& last, const std::string& repair) {
  const std::string accept = "`" + repair + " --accept-lost-log` sets the log files aside (as \"lost.log.*\") and takes "
                             "the database files as they are";
  switch (last.marker) {
    case LastClosing::Clean:
      return "the population was closed cleanly, so its database files hold every commit: " + accept +
             ", losing nothing";
    case LastClosing::Unclean:
      return "the population was not closed cleanly, so its database files may lack commits that only the log holds. "
             "Restore the log files from a copy of the population, or accept the loss: " + accept;
    case LastClosing::Unknown:
      break;
  }
  return "whether the population was closed cleanly is not recorded. Restore the log files from a copy of the "
         "population, or accept what may be lost: " + accept;
}

}  // namespace

OpeningPlan planWriterOpening(const std::string& directory, const LastRun& last, bool acceptLostLog,
                              const std::string& repair) {
  OpeningPlan plan;
  if (const std::optional<std::string> fault = logFault(directory, last)) {
    if (!acceptLostLog) {
      plan.refusal = *fault + "; " + lostLogRemedy(last, repair);
      return plan;
    }
    plan.adoptFiles = true;
    plan.setAsideLog = true;
    return plan;
  }
  if (last.log->unfinished) plan.setAsideUnfinished = last.log->unfinished->number;
  plan.filesHoldEveryCommit = closedCleanly(last);
  // Without a log (beyond an unfinished file) there is nothing to recover
  // with: the files are taken as they are.
  plan.adoptFiles = !hasLog(*last.log);
  return plan;
}

OpeningPlan planBrowserOpening(const std::string& directory, const LastRun& last, const std::string& repair) {
  OpeningPlan plan;
  if (closedCleanly(last)) {
    plan.filesHoldEveryCommit = true;
    return plan;
  }
  // The writer's opening would refuse this log: say so in its words, with
  // its remedy, not with a command that would not recover the population.
  if (const std::optional<std::string> fault = logFault(directory, last)) {
    plan.refusal = *fault + "; " + lostLogRemedy(last, repair);
    return plan;
  }
  plan.refusal = directory +
                 ": the population was not closed cleanly (its last run was killed or failed), so its files may lack "
                 "commits that its log holds; `" + repair + "` recovers it";
  return plan;
}

}  // namespace kestrova
