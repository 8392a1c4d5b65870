// The real bin/explorer as a researcher meets it: started as a process on a
// builder population, driven on an X server of the test's own through
// xdotool at the places the probe reports, and closed as a window manager
// closes it. Every wait has a deadline; the watchdog kills the programs of a
// stuck test.
#include "ExplorerSession.h"
#include "database/PageDamage.h"
#include "database/ScopedMount.h"

namespace kestrova::explorertest {
namespace {

// The start-up failures that come before any window, without a display:
// each ends with its status and its message alone (in the sanitizer build,
// no leak report), and starts no thread (a second run, where strace can
// watch it, without the leak check, which cannot run under strace): a
// process ending under a thread that is still starting has the leak check
// report that thread's start.
TEST(ExplorerProgram, StartUpFailuresBeforeAnyWindow) {
  Watchdog dog(120s);  // eight starts of the sanitizer build on a loaded machine
  TempDir dir;
  const Env noDisplay = explorerEnv({{"DISPLAY", std::nullopt}});
  const bool traced = std::system("strace -V > /dev/null 2>&1") == 0;
  if (!traced) std::printf("strace cannot run here: the threads the failures start are not counted\n");
  const std::string trace = dir / "trace";
  const struct {
    const char* problemFile;  // what "problemName.txt" holds (nullptr: no file)
    bool directoryGiven;
    int status;
    std::string output;  // the whole output, or (`part`) a part of it
    bool part;
  } cases[] = {
      {nullptr, false, 1, "usage: explorer POPULATION-DIRECTORY\n", false},
      {nullptr, true, 1, "problemName.txt", true},
      {"  \n", true, 1, "no problem name", true},
      {"X\n", true, 232, "Unknown problem: X\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    if (c.problemFile != nullptr) writeFile(dir / "problemName.txt", c.problemFile);
    std::vector<std::string> argv{kExplorer};
    if (c.directoryGiven) argv.push_back(dir.path());
    ChildProcess p(argv, noDisplay);
    EXPECT_EQ(p.wait(20s), c.status);
    if (c.part) {
      EXPECT_NE(p.output().find(c.output), std::string::npos) << p.output();
    } else {
      EXPECT_EQ(p.output(), c.output);
    }
    if (!traced) continue;
    argv.insert(argv.begin(), {"/usr/bin/strace", "-f", "-qq", "-o", trace, "-e", "trace=clone,clone3"});
    Env noLeakCheck = noDisplay;
    noLeakCheck["ASAN_OPTIONS"] = "detect_leaks=0";
    ChildProcess t(argv, noLeakCheck);
    EXPECT_EQ(t.wait(20s), c.status) << t.output();
    const std::string calls = readText(trace);
    EXPECT_EQ(calls.find("CLONE_THREAD"), std::string::npos) << "a thread was started:\n" << calls;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "meta"));  // nothing opened
}

TEST(ExplorerProgram, NoDisplayEndsInOrderAndThePopulationReopens) {
  Watchdog dog(120s);
  const std::string& pop = builderPopulation();
  const MetaValues before = metaValues(pop);
  ChildProcess p({kExplorer, pop}, explorerEnv({{"DISPLAY", std::nullopt}}));
  EXPECT_EQ(p.wait(60s), 1);
  EXPECT_NE(p.output().find("cannot open the display"), std::string::npos) << p.output();
  EXPECT_EQ(metaValues(pop), before);  // the population reopens, its meta values intact
}

TEST(ExplorerProgram, ProgramAndWindowDescriptionLieSideBySide) {
  const std::filesystem::path bin = std::filesystem::path(kExplorer).parent_path();
  EXPECT_EQ(bin.filename(), "bin");
  EXPECT_EQ(readText((bin.parent_path() / "GUI" / "Viewer.ui").string()),
            readText(windowtest::viewerUiPath()));
}

// ---- The explorer on a display of the test's own.

TEST_F(ExplorerSession, AResearchersSession) {
  Watchdog dog(std::chrono::seconds(300), killPrograms());
  const std::string& pop = builderPopulation();
  const MetaValues before = metaValues(pop);
  start(pop);

  // The first listing: every living agent.
  auto p = probeUntil([](Probe& p) { return p["status"] == "Done" && p["sensitive.stopButton"] == "0"; });
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  ASSERT_TRUE(before.currentlyAlive);
  EXPECT_EQ((*p)["rows"], std::to_string(before.currentlyAlive->size()));
  EXPECT_EQ((*p)["title"], "Population explorer: Copy21W:" + pop);

  // Enter on the first row shows that agent.
  ASSERT_NO_FATAL_FAILURE(click(*p, "agentsTreeView.row0"));
  ASSERT_NO_FATAL_FAILURE(xdotool({"key", "Return"}));
  p = probeUntil([](Probe& p) { return !p["label.ratingLabel"].empty() && !p["label.lifespanLabel"].empty(); });
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  EXPECT_TRUE(starts((*p)["row.0"], (*p)["entry.agentIdEntry"] + " ")) << (*p)["row.0"];

  // A trace on [1,0]: step 0, the input cell's view.
  ASSERT_NO_FATAL_FAILURE(typeInto(*p, "traceInputsEntry", "[1,0]"));
  p = probeUntil([](Probe& p) {
    return p["label.timeStepLabel"] == "0" && starts(p["text.traceSenderTextView"], "Inputs:");
  });
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  EXPECT_EQ((*p)["sensitive.traceForwardButton"], "1");

  // The gene history of gene 0.
  ASSERT_NO_FATAL_FAILURE(typeInto(*p, "geneNumberEntry", "0"));
  p = probeUntil([](Probe& p) { return p["status"] == "Done" && std::stoi(p["lines.geneHistoryTextView"]) > 1; });
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();

  // "Save as GraphML" from the trace view, through the file chooser, which
  // opens with its name entry focused.
  std::string button;
  for (const auto& [k, v] : *p)
    if (starts(k, "childlabel.traceSenderTextView.") && v == "Save as GraphML")
      button = k.substr(std::string("childlabel.").size());
  ASSERT_FALSE(button.empty());
  ASSERT_NO_FATAL_FAILURE(click(*p, button));
  p = probeUntil([](Probe& p) {
    return starts(p["window.0"], "Save as GraphML|") && p["window.0"].find("unmapped") == std::string::npos &&
           p.count("window.0.entry");
  });
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  // The name goes in as "~/name": the chooser's completion searches the
  // explorer's home (the test's directory), where nothing completes it.
  // (Typed as a full path, a completion list that pops up over a crowded
  // /tmp may swallow the keys typed after it.)
  const std::string graphml = dir_ / "network.graphml";
  ASSERT_NO_FATAL_FAILURE(typeText("window.0.entry", "~/network.graphml"));
  ASSERT_NO_FATAL_FAILURE(xdotool({"key", "Return"}));
  p = probeUntil([&](Probe& p) { return !p.count("window.0") && std::filesystem::exists(graphml); });
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  ChildProcess lint({"/usr/bin/xmllint", "--noout", graphml}, Env{});
  EXPECT_EQ(lint.wait(30s), 0) << lint.output();

  // Stop during a long range listing. The listing ends at the first ten ids
  // without an agent, so it may be over before Stop can be clicked.
  ASSERT_NO_FATAL_FAILURE(typeInto(*p, "idRangeLastEntry", "2000000000"));
  ASSERT_NO_FATAL_FAILURE(typeInto(*p, "idRangeFirstEntry", "0"));
  p = clickRequest(*p, "idRangeGoButton");
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  p = probeUntil([](Probe& p) { return p["sensitive.stopButton"] == "1" || p["status"] == "Done"; });
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  const bool stopped = (*p)["sensitive.stopButton"] == "1";
  if (stopped) {
    ASSERT_NO_FATAL_FAILURE(click(*p, "stopButton"));
  }
  // (The listing may end before the click lands: then it says "Done".)
  p = probeUntil([&](Probe& p) {
    return (p["status"] == "Done" || (stopped && p["status"] == "Stopped: " + p["rows"] + " agents")) &&
           p["sensitive.stopButton"] == "0";
  });
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();

  // A second explorer on the same population is refused: the message on
  // standard error and in a dialog, which ends it once closed.
  {
    ChildProcess second({kExplorer, pop}, explorerEnv({{"DISPLAY", display_}}));
    ASSERT_TRUE(pollUntil(
        [&] {
          ChildProcess find({"/usr/bin/xdotool", "search", "--onlyvisible", "--pid", std::to_string(second.pid())},
                            Env{{"DISPLAY", display_}});
          return find.wait(20s) == 0;
        },
        60s))
        << second.output();
    ChildProcess close({KESTROVA_X_CLOSE_WINDOW, "--pid", std::to_string(second.pid())}, Env{{"DISPLAY", display_}});
    EXPECT_EQ(close.wait(20s), 0);
    EXPECT_EQ(second.wait(60s), 1) << second.output();
    EXPECT_NE(second.output().find("is already open in another process"), std::string::npos) << second.output();
  }

  // A screenshot for the record, then WM_DELETE_WINDOW in the middle of a
  // listing: the explorer ends in order.
  ChildProcess shot({KESTROVA_X_SCREENSHOT, KESTROVA_E2E_SCREENSHOT}, Env{{"DISPLAY", display_}});
  EXPECT_EQ(shot.wait(20s), 0);
  p = clickRequest(*p, "idRangeGoButton");
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  ChildProcess close({KESTROVA_X_CLOSE_WINDOW, "--pid", std::to_string(explorer_->pid())}, Env{{"DISPLAY", display_}});
  EXPECT_EQ(close.wait(20s), 0);
  ASSERT_EQ(explorer_->wait(60s), 0) << explorer_->output();
  EXPECT_EQ(metaValues(pop), before);  // the population reopens, its meta values intact
}

// Requests refused by the window or failed at the database leave a window
// that says nothing stale: no "Searching", Stop insensitive, the panel
// describing one agent, and a gene history refused at the database saying
// that it brought nothing.
TEST_F(ExplorerSession, RefusedAndFailedRequestsLeaveAConsistentWindow) {
  Watchdog dog(std::chrono::seconds(300), killPrograms());
  start(builderPopulation());
  auto p = listingDone();
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  const std::string depth = (*p)["statusdepth"];
  ASSERT_NE((*p)["rows"], "0");

  // An agent shown.
  ASSERT_NO_FATAL_FAILURE(click(*p, "agentsTreeView.row0"));
  ASSERT_NO_FATAL_FAILURE(xdotool({"key", "Return"}));
  p = probeUntil([](Probe& p) {
    return !p["label.ratingLabel"].empty() && !p["label.lifespanLabel"].empty() &&
           !p["text.genomeListingTextView"].empty();
  });
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  const Probe shown = *p;

  // The agent shown lacks gene 9999: the window refuses it. Another agent
  // typed into "Agent id" (without Enter) has genes the window does not
  // know: the request is sent, and the database refuses it.
  const std::string shownId = shown.at("entry.agentIdEntry");
  const std::string otherId = rowsOf(shown).size() > 1 ? rowsOf(shown)[1].substr(0, rowsOf(shown)[1].find(' ')) : "";
  ASSERT_FALSE(otherId.empty());
  ASSERT_NE(otherId, shownId);
  const struct {
    const char* gene;
    std::string agent;  // typed into "Agent id" first, without Enter ("": left as it is)
    std::string dialog;
    bool sent;  // a gene history that is sent, fails at the database
  } genes[] = {
      {"9999", "", "Error: InputError \"Agent " + shownId + " has no gene 9999: its genes are numbered 0 to ", false},
      {"9999", otherId, "Error: DBError (BadGeneNumber 9999)", true},
      {"", "", "Error: InputError \"need a gene number\"", false},
      {"abc", "", "Error: InputError \"need a gene number\"", false},
  };
  // What the status bar says: "Done" of the first listing, until a gene
  // history that fails at the database says it brought nothing.
  std::string status = "Done";
  std::size_t statusDepth = std::stoul(depth);
  for (const auto& g : genes) {
    SCOPED_TRACE(std::string(g.gene) + " " + g.agent);
    if (g.sent && status == "Done") {
      status = "Failed: no steps (the views keep what they showed)";
      ++statusDepth;
    }
    const std::string requests = (*p)["requests"];
    const std::string rows = (*p)["rows"];
    if (!g.agent.empty()) {
      ASSERT_NO_FATAL_FAILURE(click(*p, "agentIdEntry"));
      ASSERT_NO_FATAL_FAILURE(typeText("entry.agentIdEntry", g.agent));
    }
    ASSERT_NO_FATAL_FAILURE(typeInto(*p, "geneNumberEntry", g.gene));
    p = answerDialog(g.dialog);
    ASSERT_TRUE(p) << explorer_->output() << lastProbe();
    p = probeUntil([](Probe& p) { return p["sensitive.stopButton"] == "0" && p["status"] != "Searching"; });
    ASSERT_TRUE(p) << explorer_->output() << lastProbe();
    EXPECT_EQ((*p)["status"], status);
    EXPECT_EQ((*p)["statusdepth"], std::to_string(statusDepth));
    EXPECT_EQ((*p)["rows"], rows);
    EXPECT_EQ((*p)["requests"], g.sent ? std::to_string(std::stoul(requests) + 1) : requests);
  }

  // A missing agent: the panel still describes the agent shown.
  ASSERT_NO_FATAL_FAILURE(typeInto(*p, "agentIdEntry", "999999"));
  p = answerDialog("Error: DBError (AgentNotFound 999999)");
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  p = probeUntil([&](Probe& p) { return p["entry.agentIdEntry"] == shown.at("entry.agentIdEntry"); });
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  for (const char* key : {"label.ratingLabel", "label.lifespanLabel", "label.parentLeftButton",
                          "label.parentRightButton", "text.genomeListingTextView"})
    EXPECT_EQ((*p)[key], shown.at(key)) << key;

  closeWindow();
  EXPECT_EQ(explorer_->wait(60s), 0) << explorer_->output();
}

// Long listings: one started during another replaces it; an open popup
// menu does not hold one back; completion leaves only "Done"; at the
// minimum size the list keeps its four columns.
TEST_F(ExplorerSession, ListingsReplaceEachOtherAndKeepArriving) {
  Watchdog dog(std::chrono::seconds(600), killPrograms());
  const std::string& pop = twelveGenerations();
  start(pop);
  auto p = listingDone();
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();

  // The ancestors of the best living agent alone.
  const std::string best = (*p)["row.0"].substr(0, (*p)["row.0"].find(' '));
  ASSERT_NO_FATAL_FAILURE(click(*p, "agentIdEntry"));
  ASSERT_NO_FATAL_FAILURE(typeText("entry.agentIdEntry", best));
  p = clickRequest(*p, "allAncestorsButton");
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  p = listingDone();
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  const std::string ancestorRows = (*p)["rows"];
  const std::vector<std::string> ancestors = rowsOf(*p);
  ASSERT_GT(std::stoul(ancestorRows), 1u) << best;
  ASSERT_FALSE(p->count("window.0")) << (*p)["window.0"];

  // Some 4,000 agents by rating (a listing of several seconds: it reads
  // agents one by one), and the ancestors again while they arrive.
  ASSERT_NO_FATAL_FAILURE(typeInto(*p, "ratingCountEntry", "4000"));
  p = clickRequest(*p, "ratingGoButton");
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  // Its first rows replace the ancestors'.
  p = probeUntil([&](Probe& p) { return rowsOf(p) != ancestors; });
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  EXPECT_NE((*p)["status"], "Done") << "the listing by rating should still be arriving";
  p = clickRequest(*p, "allAncestorsButton");
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  p = listingDone();
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  // Exactly the ancestors: no row of the listing by rating is left.
  p = settled();
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  EXPECT_EQ((*p)["rows"], ancestorRows);
  EXPECT_EQ(rowsOf(*p), ancestors);
  EXPECT_EQ((*p)["status"], "Done");
  // The living agents' "Done", the listing by rating's "Stopped: N agents"
  // (what it said while its rows were shown) and the ancestors' "Done".
  EXPECT_EQ((*p)["statusdepth"], "3");

  // Every agent by id, with the rating entry's popup menu opened in one
  // burst with the click that starts the listing: rows keep coming under
  // it, to the listing's end.
  ASSERT_NO_FATAL_FAILURE(typeInto(*p, "idRangeLastEntry", "5000"));
  ASSERT_NO_FATAL_FAILURE(typeInto(*p, "idRangeFirstEntry", "1"));
  p = settled();
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  ASSERT_NO_FATAL_FAILURE(inOneBurst([&] {
    click(*p, "idRangeGoButton");
    const auto it = p->find("geometry.ratingMinEntry");
    ASSERT_NE(it, p->end());
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_EQ(std::sscanf(it->second.c_str(), "%d %d %d %d", &x, &y, &w, &h), 4);
    xdotool({"mousemove", std::to_string(x + w / 2), std::to_string(y + h / 2), "click", "3"});
  }));
  p = probeUntil([](Probe& p) { return p["grab"] == "GtkMenu"; });
  ASSERT_TRUE(p) << "no popup menu\n" << explorer_->output() << lastProbe();
  const std::size_t rowsWithMenu = std::stoul((*p)["rows"]);
  ASSERT_LT(rowsWithMenu, 4000u) << "the listing should still be arriving";
  p = probeUntil([&](Probe& p) { return p["grab"] != "GtkMenu" || (p["status"] == "Done" && p["settled"] == "1"); });
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  EXPECT_EQ((*p)["grab"], "GtkMenu") << "the popup menu should still be open";
  EXPECT_GT(std::stoul((*p)["rows"]), rowsWithMenu);
  ASSERT_NO_FATAL_FAILURE(xdotool({"key", "Escape"}));
  p = listingDone();
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  EXPECT_GT(std::stoul((*p)["rows"]), 4000u);
  // Progress came and went: the three listings' "Done" and the stopped
  // listing's message alone remain.
  EXPECT_EQ((*p)["statusdepth"], "4");

  // The minimum size, the handle beside the list dragged to the left: the
  // list keeps its four columns, and GTK warns of nothing.
  {
    const std::string id = mainWindowId(explorer_->pid());
    ASSERT_FALSE(id.empty()) << "no main window found";
    // The minimum size the window asks for, as a window manager enforces
    // it (the test's X server has none).
    ChildProcess hints({"/usr/bin/xprop", "-id", id, "WM_NORMAL_HINTS"}, Env{{"DISPLAY", display_}});
    ASSERT_EQ(hints.wait(20s), 0);
    const std::string text = hints.output();
    const std::size_t at = text.find("minimum size: ");
    ASSERT_NE(at, std::string::npos) << text;
    int minW = 0, minH = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + at, "minimum size: %d by %d", &minW, &minH), 2) << text;
    xdotool({"windowsize", id, std::to_string(minW), std::to_string(minH)});
  }
  p = probeUntil([](Probe& p) { return p.count("geometry.agentsTreeView"); });
  ASSERT_TRUE(p);
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_EQ(std::sscanf((*p)["geometry.agentsTreeView"].c_str(), "%d %d %d %d", &x, &y, &w, &h), 4);
  xdotool({"mousemove", std::to_string(x + w + 20), std::to_string(y + h / 2), "mousedown", "1", "mousemove",
           "0", std::to_string(y + h / 2), "mouseup", "1"});
  std::this_thread::sleep_for(300ms);
  p = probeUntil([](Probe&) { return true; });
  ASSERT_TRUE(p);
  ASSERT_EQ(std::sscanf((*p)["geometry.agentsTreeView"].c_str(), "%d %d %d %d", &x, &y, &w, &h), 4);
  EXPECT_GE(w, 4 * 64) << (*p)["geometry.agentsTreeView"];
  ChildProcess shot({KESTROVA_X_SCREENSHOT, KESTROVA_E2E_SCREENSHOT_DIR "/explorer-minimum-size.png"},
                    Env{{"DISPLAY", display_}});
  EXPECT_EQ(shot.wait(20s), 0);
  closeWindow();
  EXPECT_EQ(explorer_->wait(60s), 0) << explorer_->output();
  EXPECT_EQ(explorer_->output().find("size_allocate"), std::string::npos) << explorer_->output();
  EXPECT_EQ(explorer_->output().find("Gtk-"), std::string::npos) << explorer_->output();
}

// A population that fails while it is explored (a damaged database page:
// Berkeley DB's DB_RUNRECOVERY) is closed: the status bar says so, the
// request widgets go insensitive, and the explorer ends with 1 and the
// failure's message, which names the page and the remedy.
TEST_F(ExplorerSession, AFailedPopulationIsClosedAndTheExplorerEndsWithOne) {
  Watchdog dog(std::chrono::seconds(300), killPrograms());
  const std::string pop = dir_ / "damaged";
  std::filesystem::copy(twelveGenerations(), pop);
  {
    // Pages of early (dead) agents: read by a listing by id, not at the open.
    std::fstream agents(pop + "/agents", std::ios::in | std::ios::out | std::ios::binary);
    agents.seekp(5 * 4096);
    const std::string garbage(25 * 4096, '\xA5');
    agents.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    ASSERT_TRUE(agents.good());
  }
  start(pop);
  auto p = listingDone();
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  ASSERT_NO_FATAL_FAILURE(typeInto(*p, "idRangeLastEntry", "600"));
  ASSERT_NO_FATAL_FAILURE(typeInto(*p, "idRangeFirstEntry", "1"));
  p = clickRequest(*p, "idRangeGoButton");
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  const std::string damaged = "is damaged (checksum error): restore the file from a copy";
  p = answerDialog(damaged);
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  EXPECT_EQ((*p)["status"], "The population is closed after a database failure: restart the explorer");
  for (const char* w : {"stopButton", "allLivingButton", "allLandmarksButton", "allAncestorsButton", "idRangeGoButton",
                        "ratingGoButton", "agentIdEntry", "geneNumberEntry", "traceInputsEntry",
                        "setGeneFilterButton"})
    EXPECT_EQ((*p)["sensitive." + std::string(w)], "0") << w;
  const std::string requests = (*p)["requests"];
  ASSERT_NO_FATAL_FAILURE(click(*p, "agentsTreeView.row0"));
  ASSERT_NO_FATAL_FAILURE(xdotool({"key", "Return"}));
  std::this_thread::sleep_for(300ms);
  p = probeUntil([](Probe&) { return true; });
  ASSERT_TRUE(p);
  EXPECT_EQ((*p)["requests"], requests);  // nothing more is sent
  EXPECT_EQ((*p)["entry.agentIdEntry"], "");
  EXPECT_FALSE(p->count("window.0"));     // and no dialog comes again
  ChildProcess shot({KESTROVA_X_SCREENSHOT, KESTROVA_E2E_SCREENSHOT_DIR "/explorer-population-closed.png"},
                    Env{{"DISPLAY", display_}});
  EXPECT_EQ(shot.wait(20s), 0);
  closeWindow();
  EXPECT_EQ(explorer_->wait(60s), 1) << explorer_->output();
  // The last words are the failure's: the damaged page, without Berkeley
  // DB's advice to run recovery (which mends no damaged page) or its
  // complaints about the handles it keeps after its panic.
  EXPECT_NE(explorer_->output().find(" agents: record "), std::string::npos) << explorer_->output();
  EXPECT_NE(explorer_->output().find(damaged), std::string::npos) << explorer_->output();
  EXPECT_EQ(explorer_->output().find("run database recovery"), std::string::npos) << explorer_->output();
  EXPECT_EQ(explorer_->output().find("still open"), std::string::npos) << explorer_->output();
}

// A listing that the population's failure ends before its first rows (a
// range whose first agents lie on a page of zeros) leaves no rows of the
// listing before it: under the notice that the population is closed, the
// list is empty, so that no row passes for the range's result.
TEST_F(ExplorerSession, AListingTheFailureEndsBeforeItsRowsLeavesNoEarlierRows) {
  Watchdog dog(std::chrono::seconds(300), killPrograms());
  const std::string pop = dir_ / "damaged";
  std::filesystem::copy(twelveGenerations(), pop);
  // The leaf of the first agent stored from the middle of the ids on: dead
  // long ago, so that no listing but a range reads it. Zeroed once the
  // population is open (the opening's look would refuse it).
  const int32_t next = metaValues(pop).nextIdentifier.value();
  int32_t first = next / 2;
  std::size_t page = 0;
  for (; first < next && (page = testing_support::leafHolding(pop + "/agents", first)) == 0; ++first) {
  }
  ASSERT_GT(page, 0u);
  start(pop);
  auto p = listingDone();
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  ASSERT_NE((*p)["rows"], "0");
  ASSERT_NO_FATAL_FAILURE(testing_support::zeroPage(pop + "/agents", page));
  ASSERT_NO_FATAL_FAILURE(typeInto(*p, "idRangeLastEntry", std::to_string(first + 10)));
  ASSERT_NO_FATAL_FAILURE(typeInto(*p, "idRangeFirstEntry", std::to_string(first)));
  p = clickRequest(*p, "idRangeGoButton");
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  p = answerDialog("Error: DBError (DBFailure \"");
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  p = settled();
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  EXPECT_EQ((*p)["status"], "The population is closed after a database failure: restart the explorer");
  EXPECT_EQ((*p)["rows"], "0");
  EXPECT_EQ((*p)["entry.idRangeFirstEntry"], std::to_string(first));
  ChildProcess shot({KESTROVA_X_SCREENSHOT, KESTROVA_E2E_SCREENSHOT_DIR "/explorer-closed-before-rows.png"},
                    Env{{"DISPLAY", display_}});
  EXPECT_EQ(shot.wait(20s), 0);
  closeWindow();
  EXPECT_EQ(explorer_->wait(60s), 1) << explorer_->output();
}

// A GraphML file that cannot be written (its folder on a read-only file
// system) shows its error in a dialog titled as the window is, as every
// other error dialog of the window: it names the population.
TEST_F(ExplorerSession, AFailedGraphmlSaveIsTitledAsTheWindow) {
  Watchdog dog(std::chrono::seconds(300), killPrograms());
  std::filesystem::create_directory(dir_ / "source");
  std::filesystem::create_directory(dir_ / "read-only");
  std::string why;
  std::optional<testing_support::ScopedMount> mounted =
      testing_support::ScopedMount::readOnlyBind(dir_ / "source", dir_ / "read-only", why);
  if (!mounted) GTEST_SKIP() << "no read-only mount can be made here: " << why;
  const std::string& pop = builderPopulation();
  start(pop);
  auto p = listingDone();
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  p = traceOfFirstRow(*p);
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  const std::size_t shown = dialogsShown(*p);
  ASSERT_NO_FATAL_FAILURE(click(*p, "traceSenderTextView.child0"));
  p = probeUntil([](Probe& p) {
    return starts(p["window.0"], "Save as GraphML|") && p["window.0"].find("unmapped") == std::string::npos &&
           p.count("window.0.entry");
  });
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  // Typed as "~/name" (HOME is the test's directory): see AResearchersSession.
  ASSERT_NO_FATAL_FAILURE(typeText("window.0.entry", "~/read-only/network.graphml"));
  ASSERT_NO_FATAL_FAILURE(xdotool({"key", "Return"}));
  // No key from here on: the error dialog is up.
  const std::string failure = "Could not save \"" + (dir_ / "read-only/network.graphml") +
                              "\": open: Read-only file system";
  p = probeUntil([&](Probe& p) { return p["window.0"].find(failure) != std::string::npos; });
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  EXPECT_TRUE(starts((*p)["window.0"], "Population explorer: Copy21W:" + pop + "|" + failure + "|"))
      << (*p)["window.0"];
  EXPECT_EQ(dialogsShown(*p), shown + 2);  // the chooser, then the error
  ChildProcess shot({KESTROVA_X_SCREENSHOT, KESTROVA_E2E_SCREENSHOT_DIR "/explorer-graphml-save-failed.png"},
                    Env{{"DISPLAY", display_}});
  EXPECT_EQ(shot.wait(20s), 0);
  closeWindow();
  EXPECT_EQ(explorer_->wait(60s), 0) << explorer_->output();
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "source"));
}

// The tests' X server keeps its state when its last client leaves: one that
// resets then drops a client connecting meanwhile, as the explorer may be
// while the test's xdotool searches for its window. A root window property
// set by one client outlives it only on a server that does not reset.
TEST_F(ExplorerSession, TheXServerDoesNotResetWhenItsLastClientLeaves) {
  Watchdog dog(std::chrono::seconds(60), killPrograms());
  ChildProcess set({"/usr/bin/xprop", "-root", "-f", "KESTROVA_MARK", "8s", "-set", "KESTROVA_MARK", "kept"},
                   Env{{"DISPLAY", display_}});
  ASSERT_EQ(set.wait(20s), 0) << set.output();
  ChildProcess get({"/usr/bin/xprop", "-root", "KESTROVA_MARK"}, Env{{"DISPLAY", display_}});
  ASSERT_EQ(get.wait(20s), 0) << get.output();
  EXPECT_NE(get.output().find("\"kept\""), std::string::npos) << get.output();
}

TEST_F(ExplorerSession, TerminationSignalsCloseTheWindowAndEndInOrder) {
  Watchdog dog(std::chrono::seconds(180), killPrograms());
  const std::string& pop = builderPopulation();
  const MetaValues before = metaValues(pop);
  for (const int signal : {SIGTERM, SIGINT}) {
    start(pop);
    const auto p = probeUntil([](Probe& p) { return p["status"] == "Done"; });
    ASSERT_TRUE(p) << signal << "\n" << explorer_->output();
    ::kill(explorer_->pid(), signal);
    EXPECT_EQ(explorer_->wait(60s), 0) << signal << "\n" << explorer_->output();
    EXPECT_EQ(metaValues(pop), before) << signal;
  }
}

TEST_F(ExplorerSession, ASymlinkedStartFindsTheWindowDescriptionBesideTheTarget) {
  Watchdog dog(std::chrono::seconds(120), killPrograms());
  const std::string link = dir_ / "explorer";
  std::filesystem::create_symlink(kExplorer, link);
  start(builderPopulation(), link);
  const auto p = probeUntil([](Probe& p) { return p.count("title") > 0; });
  ASSERT_TRUE(p) << explorer_->output();
  EXPECT_EQ(p->at("title"), "Population explorer: Copy21W:" + builderPopulation());
  ChildProcess close({KESTROVA_X_CLOSE_WINDOW, "--pid", std::to_string(explorer_->pid())}, Env{{"DISPLAY", display_}});
  EXPECT_EQ(close.wait(20s), 0);
  EXPECT_EQ(explorer_->wait(60s), 0) << explorer_->output();
}

}  // namespace
}  // namespace kestrova::explorertest
