// Listings on the real bin/explorer, driven on an X server of the test's
// own through xdotool and read through the probe: ranges of ids inside and
// outside a healthy population's ids, and a listing that goes on arriving
// behind the save chooser and its overwrite question. Every wait has a
// deadline; the watchdog kills the programs of a stuck test.
#include <algorithm>
#include <cstdint>
#include <set>

#include "ExplorerSession.h"
#include "database/DbDump.h"

namespace kestrova::explorertest {
namespace {

using testing_support::directoryBytes;
using testing_support::expectUnchanged;
using testing_support::runCommand;

// The ids of the agents stored in the population, read with Berkeley DB's
// own db5.3_dump (keys are 8-byte big-endian integers, printed in hex).
std::set<int64_t> storedAgentIds(const std::string& dir) {
  const testing_support::CommandResult dump = runCommand("db5.3_dump '" + dir + "/agents'");
  EXPECT_EQ(dump.status, 0) << dump.output;
  std::set<int64_t> ids;
  std::istringstream lines(testing_support::recordLines(dump.output));
  bool key = true;
  for (std::string line; std::getline(lines, line); key = !key)
    if (key) ids.insert(static_cast<int64_t>(std::stoull(line.substr(1), nullptr, 16)));
  return ids;
}

// The rows a listing of ids from `first` to `last` brings: the ids are read
// eleven at a time from `first` (the last batch cut at `last`), and the
// listing ends after the first batch that holds no stored agent.
std::size_t rowsOfRange(const std::set<int64_t>& ids, int64_t first, int64_t last) {
  std::size_t rows = 0;
  for (int64_t s = first; s <= last; s += 11) {
    const int64_t e = std::min(s + 10, last);
    const auto found = static_cast<std::size_t>(std::distance(ids.lower_bound(s), ids.upper_bound(e)));
    if (found == 0) break;
    rows += found;
  }
  return rows;
}

// Ranges of ids on a healthy population, inside its ids and outside them:
// each runs to "Done" with its rows and no dialog, and the population stays
// open (the living agents are listed after each); no file changes.
TEST_F(ExplorerSession, IdRangesInsideAndOutsideTheIdsEndDoneWithThePopulationOpen) {
  Watchdog dog(std::chrono::seconds(300), killPrograms());
  const std::string& pop = twelveGenerations();
  const std::set<int64_t> ids = storedAgentIds(pop);
  ASSERT_FALSE(ids.empty());
  ASSERT_EQ(*ids.begin(), 1);
  const int64_t lastId = *ids.rbegin();
  const MetaValues meta = metaValues(pop);
  ASSERT_TRUE(meta.currentlyAlive);
  const std::string living = std::to_string(meta.currentlyAlive->size());
  const std::map<std::string, std::string> files = directoryBytes(pop);
  constexpr int64_t kTop = 2147483647;
  const struct {
    const char* name;
    int64_t first, last;
  } ranges[] = {
      {"0 to 0, below the first id", 0, 0},
      {"0 to 5", 0, 5},
      {"5 to 0, its first above its last", 5, 0},
      {"1 to 0", 1, 0},
      {"the last id alone", lastId, lastId},
      {"above the last id", lastId + 100, lastId + 1000},
      {"near 2^31", kTop - 47, kTop},
      {"the last ids up to 2^31 - 1", lastId - 5, kTop},
  };
  start(pop);
  auto p = listingDone();
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  for (const auto& r : ranges) {
    SCOPED_TRACE(r.name);
    const std::size_t expected = rowsOfRange(ids, r.first, r.last);
    ASSERT_NO_FATAL_FAILURE(typeInto(*p, "idRangeLastEntry", std::to_string(r.last)));
    ASSERT_NO_FATAL_FAILURE(typeInto(*p, "idRangeFirstEntry", std::to_string(r.first)));
    p = settled();
    ASSERT_TRUE(p) << explorer_->output() << lastProbe();
    // The range, then the living agents: the population is still open.
    const std::pair<const char*, std::string> listings[] = {{"idRangeGoButton", std::to_string(expected)},
                                                            {"allLivingButton", living}};
    for (const auto& [button, rows] : listings) {
      p = clickRequest(*p, button);
      ASSERT_TRUE(p) << explorer_->output() << lastProbe();
      p = probeUntil([](Probe& p) { return p["settled"] == "1" && p["sensitive.stopButton"] == "0"; });
      ASSERT_TRUE(p) << explorer_->output() << lastProbe();
      // A dialog ends the table here: no key may be sent while it may be up.
      ASSERT_EQ(dialogsShown(*p), 0u) << button << ": " << (*p)["dialog.0"];
      EXPECT_EQ((*p)["status"], "Done") << button;
      EXPECT_EQ((*p)["rows"], rows) << button;
    }
  }
  closeWindow();
  EXPECT_EQ(explorer_->wait(60s), 0) << explorer_->output();
  expectUnchanged(files, pop);
}

// A listing of some 30,000 agents started in one burst with the click that
// opens the save chooser: its rows go on arriving while the chooser is up,
// and while the chooser's overwrite question is up; declined, the question
// and the chooser leave the file as it was, and Stop still ends the
// listing.
TEST_F(ExplorerSession, AListingGoesOnBehindTheSaveChooserAndItsQuestion) {
  Watchdog dog(std::chrono::seconds(300), killPrograms());
  const std::string& pop = hundredGenerations();
  const std::string existing = dir_ / "exists.graphml";
  writeFile(existing, "kept\n");
  start(pop);
  auto p = listingDone();
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  // An agent shown, its trace at step 0 with the attachment button.
  p = traceOfFirstRow(*p);
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  ASSERT_NO_FATAL_FAILURE(typeInto(*p, "ratingCountEntry", "30000"));
  p = settled();
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  ASSERT_EQ(dialogsShown(*p), 0u);

  ASSERT_NO_FATAL_FAILURE(inOneBurst([&] {
    click(*p, "ratingGoButton");
    click(*p, "traceSenderTextView.child0");
  }));
  p = probeUntil([](Probe& p) {
    return starts(p["window.0"], "Save as GraphML|") && p["window.0"].find("unmapped") == std::string::npos &&
           p.count("window.0.entry");
  });
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  EXPECT_NE((*p)["status"], "Done") << "the listing should still be arriving";
  const std::size_t rowsAtChooser = std::stoul((*p)["rows"]);
  p = probeUntil([&](Probe& p) { return std::stoul(p["rows"]) > rowsAtChooser + 1000 || p["status"] == "Done"; });
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  EXPECT_TRUE(starts((*p)["window.0"], "Save as GraphML|")) << "the chooser should still be up";
  EXPECT_GT(std::stoul((*p)["rows"]), rowsAtChooser);
  ChildProcess shot({KESTROVA_X_SCREENSHOT, KESTROVA_E2E_SCREENSHOT_DIR "/explorer-chooser-during-listing.png"},
                    Env{{"DISPLAY", display_}});
  EXPECT_EQ(shot.wait(20s), 0);

  // The name of a file that exists (typed into the chooser the probe shows
  // up), and Return: the chooser asks before overwriting it.
  ASSERT_NO_FATAL_FAILURE(typeText("window.0.entry", "~/exists.graphml"));
  ASSERT_NO_FATAL_FAILURE(xdotool({"key", "Return"}));
  p = probeUntil([](Probe& p) { return dialogsShown(p) == 2 && p["grab"] != "GtkFileChooserDialog"; });
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  EXPECT_NE((*p)["dialog.1"].find("already exists"), std::string::npos) << (*p)["dialog.1"];
  EXPECT_NE((*p)["status"], "Done") << "the listing should still be arriving";
  const std::size_t rowsAtQuestion = std::stoul((*p)["rows"]);
  p = probeUntil([&](Probe& p) { return std::stoul(p["rows"]) > rowsAtQuestion || p["status"] == "Done"; });
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  EXPECT_GT(std::stoul((*p)["rows"]), rowsAtQuestion);
  EXPECT_EQ(dialogsShown(*p), 2u);
  ChildProcess question({KESTROVA_X_SCREENSHOT, KESTROVA_E2E_SCREENSHOT_DIR "/explorer-question-during-listing.png"},
                        Env{{"DISPLAY", display_}});
  EXPECT_EQ(question.wait(20s), 0);

  // Declined (Escape), then the chooser closed as a window manager closes
  // it: nothing is written.
  ASSERT_NO_FATAL_FAILURE(xdotool({"key", "Escape"}));
  p = probeUntil([](Probe& p) { return p["grab"] == "GtkFileChooserDialog"; });
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  {
    const std::string id = windowId(explorer_->pid(), "^Save as GraphML$");
    ASSERT_FALSE(id.empty()) << "no chooser window found";
    ChildProcess close({KESTROVA_X_CLOSE_WINDOW, id}, Env{{"DISPLAY", display_}});
    ASSERT_EQ(close.wait(20s), 0) << close.output();
  }
  p = probeUntil([](Probe& p) { return !p.count("window.0") && p["grab"].empty(); });
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  EXPECT_EQ(dialogsShown(*p), 2u);
  EXPECT_EQ(readText(existing), "kept\n");
  // The listing, still arriving, is stopped (its end is no matter here; on
  // a slow build it would take long).
  if ((*p)["sensitive.stopButton"] == "1") {
    ASSERT_NO_FATAL_FAILURE(click(*p, "stopButton"));
  }
  p = probeUntil([](Probe& p) { return p["settled"] == "1" && p["sensitive.stopButton"] == "0"; });
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  EXPECT_TRUE((*p)["status"] == "Done" || (*p)["status"] == "Stopped: " + grouped((*p)["rows"]) + " agents")
      << (*p)["status"];
  closeWindow();
  EXPECT_EQ(explorer_->wait(60s), 0) << explorer_->output();
}

}  // namespace
}  // namespace kestrova::explorertest
