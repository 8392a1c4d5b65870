// What an opening does about the last run's end, for every combination of
// the marker, the log's verdict and the files that matter, for the writer
// and for the browser.

#include "database/opening/OpeningPlan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrova {
namespace {

const std::string kDir = "pop";
const std::string kRepair = "build-population pop Null --generations 0";

// The log verdicts the cases are made of. The log proper ends at byte 5000
// of its last file.
LogInspection noLog() { return {}; }
LogInspection whole(bool endsWithCheckpoint) {
  LogInspection log;
  log.files = {3, 4};
  log.end = LogPosition{4, 5000};
  log.endsWithCheckpoint = endsWithCheckpoint;
  return log;
}
// Damage whose walk stopped at a checkpoint, or not.
LogInspection faulty(bool walkEndsWithCheckpoint = false) {
  LogInspection log = whole(walkEndsWithCheckpoint);
  log.fault = LogFault{"log.0000000004", "the log is damaged at byte 28: the record there does not read, and records after it do"};
  return log;
}
LogInspection unfinishedAfter(bool endsWithCheckpoint) {
  LogInspection log = whole(endsWithCheckpoint);
  log.files.push_back(5);
  log.unfinished = LogInspection::Unfinished{5, "the log file is empty"};
  return log;
}
LogInspection onlyUnfinished() {
  LogInspection log;
  log.files = {1};
  log.unfinished = LogInspection::Unfinished{1, "the log file holds only zeros"};
  return log;
}

// The latest position a database file carries.
std::optional<FileReach> reach(std::uint32_t file, std::uint32_t offset) {
  return FileReach{"genomes", LogPosition{file, offset}};
}

// What an opening is expected to do: refuse (the start of the message, and
// a piece of its remedy), or go ahead so.
struct Expected {
  std::optional<std::string> refusal;
  std::string remedy;
  bool filesHoldEveryCommit = false;
  bool adoptFiles = false;
  bool setAsideLog = false;
  std::optional<std::uint32_t> setAsideUnfinished;
};

Expected goesOn(bool everyCommit, bool adopt = false, std::optional<std::uint32_t> unfinished = std::nullopt) {
  return Expected{std::nullopt, "", everyCommit, adopt, false, unfinished};
}
Expected refused(std::string message, std::string remedy) {
  Expected e;
  e.refusal = std::move(message);
  e.remedy = std::move(remedy);
  return e;
}
// The loss of the log accepted: the files adopted, the log set aside.
Expected acceptsLoss(bool everyCommit) { return Expected{std::nullopt, "", everyCommit, true, true, std::nullopt}; }

const std::string kDamaged = "pop/log.0000000004: the log is damaged at byte 28";
const std::string kMissing = "pop: the log files (\"log.*\") are missing";
const std::string kEmptiedWithCommits =
    "pop/log.0000000005: the log file is empty, yet \"genomes\" carries a change logged in it (at byte 61): the "
    "commits it held are lost, or \"genomes\" is a later copy than the log (then restore it from a copy taken with the log)";
const std::string kCutWithCommits = "pop/log.0000000004: the log ends at byte 5000, yet \"genomes\" carries a change "
                                    "logged in it (at byte 5000)";
const std::string kRemovedWithCommits =
    "pop/log.0000000006: the log file is missing, yet \"genomes\" carries a change logged in it (at byte 28)";
const std::string kLosesNothing = "its database files hold every commit: `" + kRepair + " --accept-lost-log`";
const std::string kMayLose = "may lack commits that only the log holds. Restore the log files";
const std::string kNotRecorded = "whether the population was closed cleanly is not recorded";
const std::string kRecovers = "pop: the population was not closed cleanly (its last run was killed or failed)";

struct Case {
  const char* what;
  LastClosing marker;
  LogInspection log;
  bool databaseFiles;
  Expected writer;
  Expected writerAccepting;  // with the loss of the log accepted
  Expected browser;
  std::optional<FileReach> reach = std::nullopt;
};

void expectPlan(const OpeningPlan& plan, const Expected& want) {
  ASSERT_EQ(plan.refusal.has_value(), want.refusal.has_value()) << plan.refusal.value_or("(goes on)");
  if (want.refusal) {
    EXPECT_EQ(plan.refusal->substr(0, want.refusal->size()), *want.refusal) << *plan.refusal;
    EXPECT_NE(plan.refusal->find(want.remedy), std::string::npos) << *plan.refusal;
    // The remedy a refusal of the log names is the one a recovery that
    // fails on the log names too.
    if (plan.refusal->find("--accept-lost-log") != std::string::npos) {
      EXPECT_TRUE(plan.refusal->ends_with("; " + plan.logRemedy)) << *plan.refusal;
    }
    return;
  }
  EXPECT_EQ(plan.filesHoldEveryCommit(), want.filesHoldEveryCommit);
  EXPECT_EQ(plan.adoptFiles, want.adoptFiles);
  EXPECT_EQ(plan.setAsideLog, want.setAsideLog);
  EXPECT_EQ(plan.setAsideUnfinished, want.setAsideUnfinished);
  EXPECT_EQ(plan.lookBeforeRecovery(), want.filesHoldEveryCommit || want.adoptFiles);
  EXPECT_EQ(plan.clearLogPositions(), want.adoptFiles               ? OpeningPlan::Clear::All
                                      : want.filesHoldEveryCommit ? OpeningPlan::Clear::Decompressed
                                                                  : OpeningPlan::Clear::None);
}

TEST(OpeningPlan, FollowsTheMarkerAndTheLog) {
  const std::vector<Case> cases = {
      // Closed cleanly: looked at before recovery; a browser opens it.
      {"closed, whole log", LastClosing::Clean, whole(true), true, goesOn(true), goesOn(true), goesOn(true)},
      {"closed, no log (copied without it)", LastClosing::Clean, noLog(), true, goesOn(true, true),
       goesOn(true, true), goesOn(true)},
      // A log at fault is refused by both openers, whatever the marker says.
      {"closed, damaged log", LastClosing::Clean, faulty(), true, refused(kDamaged, kLosesNothing), acceptsLoss(true),
       refused(kDamaged, kLosesNothing)},
      {"closed, last log unfinished", LastClosing::Clean, unfinishedAfter(true), true, goesOn(true, false, 5),
       goesOn(true, false, 5), goesOn(true)},
      // Killed: recovered before the look; a browser refuses.
      {"open, whole log", LastClosing::Unclean, whole(false), true, goesOn(false), goesOn(false),
       refused(kRecovers, "`" + kRepair + "` recovers it")},
      {"open, last log unfinished (a kill at a file switch)", LastClosing::Unclean, unfinishedAfter(false), true,
       goesOn(false, false, 5), goesOn(false, false, 5), refused(kRecovers, "recovers it")},
      {"open, damaged log", LastClosing::Unclean, faulty(), true, refused(kDamaged, kMayLose), acceptsLoss(false),
       refused(kDamaged, kMayLose)},
      {"open, no log", LastClosing::Unclean, noLog(), true, refused(kMissing, kMayLose), acceptsLoss(false),
       refused(kMissing, kMayLose)},
      {"open, the only log file unfinished", LastClosing::Unclean, onlyUnfinished(), true,
       refused("pop/log.0000000001: the log file holds only zeros", kMayLose), acceptsLoss(false),
       refused("pop/log.0000000001: the log file holds only zeros", kMayLose)},
      // A new population killed before it wrote a database file: nothing to
      // lose.
      {"open, no log, no database file", LastClosing::Unclean, noLog(), false, goesOn(false, true),
       goesOn(false, true), refused(kRecovers, "recovers it")},
      {"open, the only log file unfinished, no database file", LastClosing::Unclean, onlyUnfinished(), false,
       goesOn(false, true, 1), goesOn(false, true, 1), refused(kRecovers, "recovers it")},
      // A marker from before the closing was recorded: the log tells.
      {"empty marker, log ends in a checkpoint", LastClosing::Unknown, whole(true), true, goesOn(true), goesOn(true),
       goesOn(true)},
      {"empty marker, log ends without one", LastClosing::Unknown, whole(false), true, goesOn(false), goesOn(false),
       refused(kRecovers, "recovers it")},
      {"empty marker, no log", LastClosing::Unknown, noLog(), true, goesOn(true, true), goesOn(true, true),
       goesOn(true)},
      {"empty marker, damaged log", LastClosing::Unknown, faulty(), true, refused(kDamaged, kNotRecorded),
       acceptsLoss(false), refused(kDamaged, kNotRecorded)},
      {"empty marker, checkpoint before an unfinished file", LastClosing::Unknown, unfinishedAfter(true), true,
       goesOn(true, false, 5), goesOn(true, false, 5), goesOn(true)},
      // A damaged log whose walk stopped at a checkpoint: the fault comes
      // before anything is concluded from where the walk ended.
      {"closed, damaged log whose walk ends at a checkpoint", LastClosing::Clean, faulty(true), true,
       refused(kDamaged, kLosesNothing), acceptsLoss(true), refused(kDamaged, kLosesNothing)},
      {"open, damaged log whose walk ends at a checkpoint", LastClosing::Unclean, faulty(true), true,
       refused(kDamaged, kMayLose), acceptsLoss(false), refused(kDamaged, kMayLose)},
      {"empty marker, damaged log whose walk ends at a checkpoint", LastClosing::Unknown, faulty(true), true,
       refused(kDamaged, kNotRecorded), acceptsLoss(false), refused(kDamaged, kNotRecorded)},
      // How far the database files' log positions reach: a last file is
      // unfinished only when none reaches into it.
      {"open, last log unfinished, the files reaching before it", LastClosing::Unclean, unfinishedAfter(false), true,
       goesOn(false, false, 5), goesOn(false, false, 5), refused(kRecovers, "recovers it"), reach(4, 4900)},
      {"open, last log emptied, the files reaching into it", LastClosing::Unclean, unfinishedAfter(false), true,
       refused(kEmptiedWithCommits, kMayLose), acceptsLoss(false), refused(kEmptiedWithCommits, kMayLose),
       reach(5, 61)},
      {"closed, last log emptied, the files reaching into it", LastClosing::Clean, unfinishedAfter(true), true,
       refused(kEmptiedWithCommits, kLosesNothing), acceptsLoss(true), refused(kEmptiedWithCommits, kLosesNothing),
       reach(5, 61)},
      {"open, last log cut, the files reaching past its end", LastClosing::Unclean, whole(false), true,
       refused(kCutWithCommits, kMayLose), acceptsLoss(false), refused(kCutWithCommits, kMayLose), reach(4, 5000)},
      {"empty marker, last log removed, the files reaching past it", LastClosing::Unknown, whole(false), true,
       refused(kRemovedWithCommits, kMayLose), acceptsLoss(false), refused(kRemovedWithCommits, kMayLose),
       reach(6, 28)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LastRun last{closingVerdict(c.marker, c.log), &c.log, c.databaseFiles, c.reach};
    {
      SCOPED_TRACE("writer");
      expectPlan(planWriterOpening(kDir, last, false, kRepair), c.writer);
    }
    {
      SCOPED_TRACE("writer accepting the loss");
      expectPlan(planWriterOpening(kDir, last, true, kRepair), c.writerAccepting);
    }
    {
      SCOPED_TRACE("browser");
      expectPlan(planBrowserOpening(kDir, last, kRepair), c.browser);
    }
  }
}

}  // namespace
}  // namespace kestrova
