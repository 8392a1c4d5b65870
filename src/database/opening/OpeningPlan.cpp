#include "database/opening/OpeningPlan.h"

#include "database/DirectoryEntries.h"

namespace kestrova {

namespace {

// Whether log files hold records (beyond a last file left unfinished).
bool hasLog(const LogInspection& log) { return log.files.size() > (log.unfinished ? 1u : 0u); }

// What is wrong with the log, in the words of a refusal: log files that
// would lose commits, or database files without their log after an
// unclean close; nothing when recovery may go ahead.
struct Fault {
  std::string what;
  // Recovery from the log there is loses its end alone (LogFault::endLost).
  bool endLost = false;
};
std::optional<Fault> logFault(const std::string& dir, const LastRun& last, LastClosing closing) {
  const LogInspection& log = *last.log;
  // Pages that carry changes past the log's end come first: recovery from
  // what is left would fail on them.
  if (last.reach && hasLog(log) && (!log.fault || log.fault->endLost) && pastTheLogsEnd(log, *last.reach)) {
    const LogFault lost = lostEndOfLog(log, *last.reach);
    return Fault{joinPath(dir, lost.file) + ": " + lost.what};
  }
  if (log.fault) return Fault{joinPath(dir, log.fault->file) + ": " + log.fault->what, log.fault->endLost};
  if (!hasLog(log)) {
    if (!last.databaseFiles || closing == LastClosing::Clean) return std::nullopt;
    if (log.unfinished) return Fault{joinPath(dir, logFileName(log.unfinished->number)) + ": " + log.unfinished->what};
    return Fault{dir + ": the log files (\"log.*\") are missing"};
  }
  return std::nullopt;
}

// What a user can do about log files that would lose commits: after a
// clean close nothing is lost without them; a log whose end alone is lost
// (`endLost`, and the files may lack commits) is recovered from what is
// there; otherwise the log is set aside and the files taken as they are.
std::string lostLogRemedy(LastClosing closing, const std::string& repair, bool endLost = false) {
  if (endLost && closing != LastClosing::Clean)
    return std::string(closing == LastClosing::Unclean
                           ? "the population was not closed cleanly, so its database files may lack commits that "
                             "only the log holds"
                           : "whether the population was closed cleanly is not recorded") +
           ". Restore the log files from a copy of the population, or accept the loss: `" + repair +
           " --accept-lost-log` recovers the population from the log files that are there, losing the commits "
           "that came after them";
  const std::string accept = "`" + repair +
                             " --accept-lost-log` sets the log files aside (as \"lost.log.*\") and takes "
                             "the database files as they are";
  switch (closing) {
    case LastClosing::Clean:
      return "the population was closed cleanly, so its database files hold every commit: " + accept +
             ", losing nothing";
    case LastClosing::Unclean:
      return "the population was not closed cleanly, so its database files may lack commits that only the log holds. "
             "Restore the log files from a copy of the population, or accept the loss: " +
             accept;
    case LastClosing::Unknown:
      break;
  }
  return "whether the population was closed cleanly is not recorded. Restore the log files from a copy of the "
         "population, or accept what may be lost: " +
         accept;
}

// The decision both openers share: the verdict (as the look went by it),
// the remedy, and the log's fault as a refusal.
OpeningPlan decide(const std::string& directory, const LastRun& last, const std::string& repair) {
  OpeningPlan plan;
  plan.closing = last.closing;
  plan.logRemedy = lostLogRemedy(plan.closing, repair);
  if (const std::optional<Fault> fault = logFault(directory, last, plan.closing)) {
    plan.endLost = fault->endLost && plan.closing != LastClosing::Clean;
    if (plan.endLost) plan.lostEnd = fault->what;
    plan.refusal = fault->what + "; " + lostLogRemedy(plan.closing, repair, plan.endLost);
  }
  return plan;
}

}  // namespace

LastClosing closingVerdict(LastClosing marker, const LogInspection& log) {
  if (marker != LastClosing::Unknown) return marker;
  // A walk stopped by damage may stop at any checkpoint: it tells nothing.
  if (log.fault) return LastClosing::Unknown;
  return !hasLog(log) || log.endsWithCheckpoint ? LastClosing::Clean : LastClosing::Unclean;
}

OpeningPlan OpeningPlan::acceptingTheLoss() const {
  OpeningPlan plan = *this;
  plan.refusal.reset();
  plan.endLost = false;
  plan.lostEnd.reset();
  plan.adoptFiles = true;
  plan.setAsideLog = true;
  plan.setAsideUnfinished.reset();
  return plan;
}

OpeningPlan OpeningPlan::afterFailedRecovery(const std::string& failure, bool logAtFault,
                                             bool acceptLostLog) const {
  OpeningPlan plan = *this;
  if (!logAtFault) {
    plan.refusal = failure;
  } else if (!acceptLostLog) {
    plan.refusal = failure + "; " + logRemedy;
  } else {
    // The loss of a log that recovery failed on, accepted: the files as
    // they are (after a kill, as the run left them: recovery ran on a
    // copy), looked at as files without their log.
    plan = plan.acceptingTheLoss();
  }
  return plan;
}

OpeningPlan planWriterOpening(const std::string& directory, const LastRun& last, bool acceptLostLog,
                              const std::string& repair) {
  OpeningPlan plan = decide(directory, last, repair);
  if (plan.refusal && !acceptLostLog) return plan;
  if (plan.refusal && !plan.endLost) return plan.acceptingTheLoss();
  // A log whose end alone is lost, accepted: recovery from what is there.
  plan.refusal.reset();
  if (last.log->unfinished) plan.setAsideUnfinished = last.log->unfinished->number;
  // Without a log (beyond an unfinished file) there is nothing to recover
  // with: the files are taken as they are.
  plan.adoptFiles = !hasLog(*last.log);
  return plan;
}

OpeningPlan planBrowserOpening(const std::string& directory, const LastRun& last, const std::string& repair) {
  // A log the writer's opening would refuse is refused in its words, with
  // its remedy, not with a command that would not recover the population.
  OpeningPlan plan = decide(directory, last, repair);
  if (!plan.refusal && !plan.filesHoldEveryCommit())
    plan.refusal = directory +
                   ": the population was not closed cleanly (its last run was killed or failed), so its files may lack "
                   "commits that its log holds; `" +
                   repair + "` recovers it, or says what keeps it from recovering and changes nothing";
  return plan;
}

}  // namespace kestrova
