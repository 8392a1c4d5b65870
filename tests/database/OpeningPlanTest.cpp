// What an opening does about the last run's end, for every combination of
// the marker, the log's verdict and the files that matter, for the writer
// and for the browser.

#include "database/OpeningPlan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrova {
namespace {

const std::string kDir = "pop";
const std::string kRepair = "build-population pop Null --generations 0";

// The log verdicts the cases are made of.
LogInspection noLog() { return {}; }
LogInspection whole(bool endsWithCheckpoint) {
  LogInspection log;
  log.files = {3, 4};
  log.endsWithCheckpoint = endsWithCheckpoint;
  return log;
}
LogInspection faulty() {
  LogInspection log = whole(false);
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

const std::string kDamaged = "pop/log.0000000004: the log is damaged at byte 28";
const std::string kMissing = "pop: the log files (\"log.*\") are missing";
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
};

void expectPlan(const OpeningPlan& plan, const Expected& want) {
  ASSERT_EQ(plan.refusal.has_value(), want.refusal.has_value()) << plan.refusal.value_or("(goes on)");
  if (want.refusal) {
    EXPECT_EQ(plan.refusal->substr(0, want.refusal->size()), *want.refusal) << *plan.refusal;
    EXPECT_NE(plan.refusal->find(want.remedy), std::string::npos) << *plan.refusal;
    return;
  }
  EXPECT_EQ(plan.filesHoldEveryCommit, want.filesHoldEveryCommit);
  EXPECT_EQ(plan.adoptFiles, want.adoptFiles);
  EXPECT_EQ(plan.setAsideLog, want.setAsideLog);
  EXPECT_EQ(plan.setAsideUnfinished, want.setAsideUnfinished);
  EXPECT_EQ(plan.lookBeforeRecovery(), want.filesHoldEveryCommit || want.adoptFiles);
}

TEST(OpeningPlan, FollowsTheMarkerAndTheLog) {
  const Expected acceptLoss{std::nullopt, "", false, true, true, std::nullopt};
  const std::vector<Case> cases = {
      // Closed cleanly: looked at before recovery; a browser opens whatever
      // the log holds.
      {"closed, whole log", LastClosing::Clean, whole(true), true, goesOn(true), goesOn(true), goesOn(true)},
      {"closed, no log (copied without it)", LastClosing::Clean, noLog(), true, goesOn(true, true),
       goesOn(true, true), goesOn(true)},
      {"closed, damaged log", LastClosing::Clean, faulty(), true, refused(kDamaged, kLosesNothing), acceptLoss,
       goesOn(true)},
      {"closed, last log unfinished", LastClosing::Clean, unfinishedAfter(true), true, goesOn(true, false, 5),
       goesOn(true, false, 5), goesOn(true)},
      // Killed: recovered before the look; a browser refuses.
      {"open, whole log", LastClosing::Unclean, whole(false), true, goesOn(false), goesOn(false),
       refused(kRecovers, "`" + kRepair + "` recovers it")},
      {"open, last log unfinished (a kill at a file switch)", LastClosing::Unclean, unfinishedAfter(false), true,
       goesOn(false, false, 5), goesOn(false, false, 5), refused(kRecovers, "recovers it")},
      {"open, damaged log", LastClosing::Unclean, faulty(), true, refused(kDamaged, kMayLose), acceptLoss,
       refused(kDamaged, kMayLose)},
      {"open, no log", LastClosing::Unclean, noLog(), true, refused(kMissing, kMayLose), acceptLoss,
       refused(kMissing, kMayLose)},
      {"open, the only log file unfinished", LastClosing::Unclean, onlyUnfinished(), true,
       refused("pop/log.0000000001: the log file holds only zeros", kMayLose), acceptLoss,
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
      {"empty marker, damaged log", LastClosing::Unknown, faulty(), true, refused(kDamaged, kNotRecorded), acceptLoss,
       refused(kDamaged, kNotRecorded)},
      {"empty marker, checkpoint before an unfinished file", LastClosing::Unknown, unfinishedAfter(true), true,
       goesOn(true, false, 5), goesOn(true, false, 5), goesOn(true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LastRun last{c.marker, &c.log, c.databaseFiles};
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
