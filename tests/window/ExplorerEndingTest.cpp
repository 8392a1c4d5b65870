// How the real explorer ends, and what it shows when it cannot start or
// its population fails: bin/explorer (and the test program
// stalling-explorer, whose servers stop answering) on an X server of the
// test's own, driven through xdotool and read through the probe. Every wait
// has a deadline; the watchdog kills the programs of a stuck test.
#include "ExplorerSession.h"
#include "database/PageDamage.h"
#include "database/PopulationDatabase.h"

namespace kestrova::explorertest {
namespace {

using testing_support::leafHolding;
using testing_support::zeroPage;

const std::string kStallingExplorer = KESTROVA_STALLING_EXPLORER;

// How long the end may take once asked for: 2 s, stretched for the slow
// (ThreadSanitizer) build as the watchdog's deadlines are.
std::chrono::milliseconds endLimit() { return 2000ms * Watchdog::scale(); }

enum class End { Signal, Interrupt, Close };

const char* nameOf(End how) {
  switch (how) {
    case End::Signal:
      return "SIGTERM";
    case End::Interrupt:
      return "SIGINT";
    case End::Close:
      return "closing the window";
  }
  return "";
}

class ExplorerEnding : public ExplorerSession {
 protected:
  // Ends the explorer as `how` says; its exit status, or nothing when it
  // still ran `endLimit()` after it was asked.
  std::optional<int> endWithin(End how) {
    std::string window;
    if (how == End::Close) {
      window = mainWindowId(explorer_->pid());
      EXPECT_FALSE(window.empty()) << "no main window";
    }
    const auto asked = std::chrono::steady_clock::now();
    switch (how) {
      case End::Signal:
        ::kill(explorer_->pid(), SIGTERM);
        break;
      case End::Interrupt:
        ::kill(explorer_->pid(), SIGINT);
        break;
      case End::Close: {
        ChildProcess close({KESTROVA_X_CLOSE_WINDOW, window}, Env{{"DISPLAY", display_}});
        EXPECT_EQ(close.wait(20s), 0) << close.output();
        break;
      }
    }
    const auto left = endLimit() - std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - asked);
    return explorer_->wait(std::max(left, 0ms));
  }
  // The window and its first listing.
  std::optional<Probe> started(const std::string& population, const std::string& program = kExplorer) {
    start(population, program);
    return listingDone();
  }
};

// A modal dialog up, a listing arriving: whichever way the explorer is
// asked to end, it ends in order within the limit.
TEST_F(ExplorerEnding, EndsInOrderFromEveryStateWhenAsked) {
  Watchdog dog(std::chrono::seconds(600), killPrograms());
  const std::string& pop = twelveGenerations();
  const MetaValues before = metaValues(pop);
  struct State {
    const char* name;
    std::function<void(Probe&)> reach;
  };
  const State states[] = {
      {"the error dialog",
       [this](Probe& p) {
         ASSERT_NO_FATAL_FAILURE(typeInto(p, "agentIdEntry", "999999"));
         ASSERT_TRUE(probeUntil([](Probe& q) {
           return q["grab"] == "GtkMessageDialog" && q["window.0"].find("AgentNotFound 999999") != std::string::npos;
         })) << lastProbe();
       }},
      {"the save chooser",
       [this](Probe& p) {
         ASSERT_NO_FATAL_FAILURE(click(p, "agentsTreeView.row0"));
         ASSERT_NO_FATAL_FAILURE(xdotool({"key", "Return"}));
         auto q = probeUntil([](Probe& q) { return !q["label.ratingLabel"].empty(); });
         ASSERT_TRUE(q) << lastProbe();
         ASSERT_NO_FATAL_FAILURE(typeInto(*q, "traceInputsEntry", "[1,0]"));
         q = probeUntil([](Probe& q) {
           return q["label.timeStepLabel"] == "0" && starts(q["text.traceSenderTextView"], "Inputs:") &&
                  q["childlabel.traceSenderTextView.child0"] == "Save as GraphML" &&
                  q.count("geometry.traceSenderTextView.child0") > 0;
         });
         ASSERT_TRUE(q) << lastProbe();
         ASSERT_NO_FATAL_FAILURE(click(*q, "traceSenderTextView.child0"));
         ASSERT_TRUE(probeUntil([](Probe& q) { return starts(q["window.0"], "Save as GraphML|"); })) << lastProbe();
       }},
      {"a listing arriving",
       [this](Probe& p) {
         ASSERT_NO_FATAL_FAILURE(typeInto(p, "idRangeLastEntry", "6000"));
         ASSERT_NO_FATAL_FAILURE(typeInto(p, "idRangeFirstEntry", "1"));
         auto q = clickRequest(p, "idRangeGoButton");
         ASSERT_TRUE(q) << lastProbe();
         ASSERT_TRUE(probeUntil([](Probe& q) { return std::stoul(q["rows"]) > 0 && q["status"] != "Done"; }))
             << lastProbe();
       }},
  };
  for (const State& s : states) {
    for (End how : {End::Signal, End::Close, End::Interrupt}) {
      SCOPED_TRACE(std::string(s.name) + ", " + nameOf(how));
      auto p = started(pop);
      ASSERT_TRUE(p) << explorer_->output() << lastProbe();
      ASSERT_NO_FATAL_FAILURE(s.reach(*p));
      EXPECT_EQ(endWithin(how), 0) << explorer_->output();
      ASSERT_EQ(explorer_->wait(60s), 0) << explorer_->output();
      EXPECT_EQ(metaValues(pop), before);  // closed in order: it reopens as it was
    }
  }
}

// A server that no longer answers: the explorer still ends within the
// limit, with status 1 and a line naming each server that did not end;
// the population is closed wherever its server still answers.
TEST_F(ExplorerEnding, EndsWhenAServerNoLongerAnswers) {
  Watchdog dog(std::chrono::seconds(300), killPrograms());
  const std::string& pop = builderPopulation();
  const MetaValues before = metaValues(pop);
  const std::string renderLine = "the render server did not end in time";
  const std::string databaseLine = "the database server did not end in time";
  struct Case {
    const char* stall;
    End how;
    bool window;  // the window shows (else the explorer waits for the open)
    std::vector<std::string> lines, notLines;
  };
  const Case cases[] = {
      {"render", End::Close, true, {renderLine}, {databaseLine}},
      {"render", End::Signal, true, {renderLine}, {databaseLine}},
      {"database", End::Close, true, {renderLine, databaseLine}, {}},
      {"database", End::Signal, true, {renderLine, databaseLine}, {}},
      {"opening", End::Signal, false, {databaseLine}, {renderLine}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stall) + ", " + nameOf(c.how));
    ::setenv("KESTROVA_TEST_STALL", c.stall, 1);
    start(pop, kStallingExplorer);
    ::unsetenv("KESTROVA_TEST_STALL");
    if (c.window) {
      ASSERT_FALSE(mainWindowId(explorer_->pid()).empty()) << explorer_->output();
    } else {
      std::this_thread::sleep_for(500ms);
      ASSERT_TRUE(explorer_->running()) << explorer_->output();
    }
    EXPECT_EQ(endWithin(c.how), 1) << explorer_->output();
    ASSERT_TRUE(explorer_->wait(60s)) << explorer_->output();
    for (const std::string& line : c.lines)
      EXPECT_NE(explorer_->output().find(line), std::string::npos) << line << "\n" << explorer_->output();
    for (const std::string& line : c.notLines)
      EXPECT_EQ(explorer_->output().find(line), std::string::npos) << line << "\n" << explorer_->output();
    // The lock is gone with the process, and the population is as it was.
    EXPECT_EQ(metaValues(pop), before);
  }
}

// Opening failures: the message on standard error and in a dialog titled
// with the directory; the explorer ends with its status once the dialog is
// closed, or at once when it is asked to end.
TEST_F(ExplorerEnding, OpeningFailuresShowInADialog) {
  Watchdog dog(std::chrono::seconds(300), killPrograms());
  struct Case {
    const char* name;
    std::function<std::string(const TempDir&)> make;  // yields the directory
    std::string message;
    int status;
  };
  std::unique_ptr<PopulationDatabase> held;
  const Case cases[] = {
      {"no problemName.txt", [](const TempDir& d) { std::filesystem::create_directory(d / "empty"); return d / "empty"; },
       "problemName.txt", 1},
      {"an unknown problem",
       [](const TempDir& d) {
         std::filesystem::create_directory(d / "unknown");
         writeFile(d / "unknown/problemName.txt", "NoSuchProblem\n");
         return d / "unknown";
       },
       "Unknown problem: NoSuchProblem", 1000 & 0xFF},
      {"open in another process",
       [&](const TempDir& d) {
         std::filesystem::copy(builderPopulation(), d / "held");
         held = openPopulationDatabase(mkStdDBSpec(d / "held"));
         return d / "held";
       },
       "is already open in another process", 1},
      {"a damaged population",
       [](const TempDir& d) {
         std::filesystem::copy(builderPopulation(), d / "damaged");
         const MetaValues meta = metaValues(d / "damaged");
         const std::size_t page = leafHolding(d / "damaged/agents", meta.currentlyAlive->front());
         EXPECT_GT(page, 0u);
         zeroPage(d / "damaged/agents", page);
         return d / "damaged";
       },
       "holds zeros where its header belongs", 1},
  };
  bool shot = false;
  for (const Case& c : cases) {
    for (End how : {End::Close, End::Signal}) {
      SCOPED_TRACE(std::string(c.name) + ", " + nameOf(how));
      TempDir tmp;
      const std::string dir = c.make(tmp);
      start(dir);
      auto p = probeUntil([&](Probe& p) { return p["window.0"].find(c.message) != std::string::npos; });
      ASSERT_TRUE(p) << explorer_->output() << lastProbe();
      EXPECT_TRUE(starts((*p)["window.0"], "Population explorer: " + dir + "|")) << (*p)["window.0"];
      EXPECT_FALSE(p->count("title")) << "no explorer window";
      if (!shot) {
        ChildProcess s({KESTROVA_X_SCREENSHOT, KESTROVA_E2E_SCREENSHOT_DIR "/explorer-opening-failure.png"},
                       Env{{"DISPLAY", display_}});
        EXPECT_EQ(s.wait(20s), 0);
        shot = true;
      }
      if (how == End::Close) {
        closeWindow();  // the dialog, as a window manager closes it
        EXPECT_EQ(explorer_->wait(20s), c.status) << explorer_->output();
      } else {
        EXPECT_EQ(endWithin(how), c.status) << explorer_->output();
      }
      EXPECT_NE(explorer_->output().find(c.message), std::string::npos) << explorer_->output();
      if (held) {
        closePopulationDatabase(*held);
        held.reset();
      }
    }
  }
}

// tools/explore, scripted, on a directory it cannot open: the failure's
// dialog is its screenshot, and it ends at once with the explorer's status.
TEST_F(ExplorerEnding, ExploreScriptEndsOnAnOpeningFailure) {
  Watchdog dog(std::chrono::seconds(120), killPrograms());
  const std::string png = dir_ / "failure.png";
  ChildProcess explore({windowtest::sourceDir() + "/tools/explore", dir_ / "nothing-here", png},
                       explorerEnv({{"DISPLAY", display_},
                                    {"KESTROVA_BUILD_DIR",
                                     std::filesystem::path(kExplorer).parent_path().parent_path().string()},
                                    {"KESTROVA_EXPLORE_TIMEOUT", "60"}}));
  EXPECT_EQ(explore.wait(60s), 1) << explore.output();
  EXPECT_NE(explore.output().find("problemName.txt"), std::string::npos) << explore.output();
  EXPECT_NE(explore.output().find("explore: the explorer could not open"), std::string::npos) << explore.output();
  EXPECT_TRUE(std::filesystem::exists(png));
}

// A page of zeros among dead agents. Made after the opening, it is met by
// the listing that reads it: the listing ends with the failure naming the
// file, the population is closed (the status bar says so, nothing more is
// sent), and the explorer ends with 1 and the message; never a listing
// that goes round for ever or stops short without a word. Made before the
// opening, either the opening refuses it (the dialog) or the listing meets
// it as above.
TEST_F(ExplorerEnding, AZeroedPageClosesThePopulationWithItsMessage) {
  Watchdog dog(std::chrono::seconds(400), killPrograms());
  for (const bool beforeOpening : {false, true}) {
    SCOPED_TRACE(beforeOpening ? "zeroed before the opening" : "zeroed while open");
    TempDir tmp;
    const std::string pop = tmp / "pop";
    std::filesystem::copy(twelveGenerations(), pop);
    // Agent 1000 died long ago: its page is read by a listing by id only.
    const std::size_t page = leafHolding(pop + "/agents", 1000);
    ASSERT_GT(page, 1u);
    const std::string zeros = "agents: page " + std::to_string(page) + " holds zeros where its header belongs";
    if (beforeOpening) zeroPage(pop + "/agents", page);
    start(pop);
    auto p = probeUntil([&](Probe& p) {
      return p["window.0"].find(zeros) != std::string::npos ||
             (p["status"] == "Done" && p["sensitive.stopButton"] == "0");
    });
    ASSERT_TRUE(p) << explorer_->output() << lastProbe();
    if (!p->count("title")) {  // refused at the opening
      ASSERT_TRUE(beforeOpening);
      closeWindow();
      EXPECT_EQ(explorer_->wait(20s), 1) << explorer_->output();
      EXPECT_NE(explorer_->output().find(zeros), std::string::npos) << explorer_->output();
      continue;
    }
    if (!beforeOpening) zeroPage(pop + "/agents", page);
    ASSERT_NO_FATAL_FAILURE(typeInto(*p, "idRangeLastEntry", "3000"));
    ASSERT_NO_FATAL_FAILURE(typeInto(*p, "idRangeFirstEntry", "1"));
    p = clickRequest(*p, "idRangeGoButton");
    ASSERT_TRUE(p) << explorer_->output() << lastProbe();
    p = answerDialog("Error: DBError (DBFailure \"" + zeros);
    ASSERT_TRUE(p) << explorer_->output() << lastProbe();
    EXPECT_EQ((*p)["status"], "The population is closed after a database failure: restart the explorer");
    for (const char* w : {"stopButton", "allLivingButton", "idRangeGoButton", "agentIdEntry", "geneNumberEntry"})
      EXPECT_EQ((*p)["sensitive." + std::string(w)], "0") << w;
    const std::string rows = (*p)["rows"];
    EXPECT_LT(std::stoul(rows), 3000u);
    if (!beforeOpening) {
      ChildProcess shot({KESTROVA_X_SCREENSHOT, KESTROVA_E2E_SCREENSHOT_DIR "/explorer-zeroed-page.png"},
                        Env{{"DISPLAY", display_}});
      EXPECT_EQ(shot.wait(20s), 0);
    }
    closeWindow();
    EXPECT_EQ(explorer_->wait(60s), 1) << explorer_->output();
    EXPECT_NE(explorer_->output().find(zeros + ": the file is damaged, and is left as it is"), std::string::npos)
        << explorer_->output();
  }
}

// The window opens no larger than the screen's work area: Stop, the status
// bar and the gene history are on screen. (Without a window manager the
// X server's screen is the area, unless a _NET_WORKAREA says less.)
class FittingExplorer : public ExplorerSession,
                        public ::testing::WithParamInterface<std::pair<const char*, const char*>> {
 protected:
  FittingExplorer() { screen_ = GetParam().first; }
};

TEST_P(FittingExplorer, OpensWithinTheWorkArea) {
  Watchdog dog(std::chrono::seconds(120), killPrograms());
  int x = 0, y = 0, width = 0, height = 0;
  ASSERT_EQ(std::sscanf(GetParam().first, "%dx%d", &width, &height), 2);
  if (*GetParam().second != '\0') {
    ChildProcess set({"/usr/bin/xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA",
                      GetParam().second},
                     Env{{"DISPLAY", display_}});
    ASSERT_EQ(set.wait(20s), 0) << set.output();
    ASSERT_EQ(std::sscanf(GetParam().second, "%d, %d, %d, %d", &x, &y, &width, &height), 4);
  }
  start(builderPopulation());
  auto p = listingDone();
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  for (const char* w : {"explorerWindow", "stopButton", "geneHistoryTextView", "geneNumberEntry", "agentsTreeView"}) {
    int wx = 0, wy = 0, ww = 0, wh = 0;
    ASSERT_EQ(std::sscanf((*p)["geometry." + std::string(w)].c_str(), "%d %d %d %d", &wx, &wy, &ww, &wh), 4) << w;
    EXPECT_LE(wx + ww, x + width) << w;
    EXPECT_LE(wy + wh, y + height) << w;  // the window's bottom: the status bar
    EXPECT_GT(ww, 0) << w;
  }
  ChildProcess shot({KESTROVA_X_SCREENSHOT,
                     KESTROVA_E2E_SCREENSHOT_DIR "/explorer-screen-" + std::string(GetParam().first) + ".png"},
                    Env{{"DISPLAY", display_}});
  EXPECT_EQ(shot.wait(20s), 0);
  closeWindow();
  EXPECT_EQ(explorer_->wait(60s), 0) << explorer_->output();
}

INSTANTIATE_TEST_SUITE_P(SmallScreens, FittingExplorer,
                         ::testing::Values(std::pair<const char*, const char*>{"1024x768x24", ""},
                                           std::pair<const char*, const char*>{"1366x768x24", "0, 28, 1366, 740"}));

}  // namespace
}  // namespace kestrova::explorertest
