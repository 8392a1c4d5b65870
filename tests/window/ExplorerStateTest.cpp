// The real bin/explorer shows only what is true: an error leaves the window
// as it was, the agent panel says when it waits for an agent and never shows
// one agent's data under another's id, a stopped listing says so, and a
// listing's progress messages replace each other. Driven on an X server of
// the test's own through xdotool, read through the probe; every wait has a
// deadline.
#include <algorithm>
#include <set>

#include "ExplorerSession.h"

namespace kestrova::explorertest {
namespace {

// The panel's data widgets, as the probe names their sensitivity.
const char* const kPanelData[] = {"parentLeftButton", "parentRightButton",     "ratingLabel",
                                  "lifespanLabel",    "outputListingTextView", "genomeListingTextView"};

// What the panel shows of an agent.
const char* const kPanelValues[] = {"label.parentLeftButton", "label.parentRightButton", "label.ratingLabel",
                                    "label.lifespanLabel", "text.outputListingTextView",
                                    "text.genomeListingTextView"};

class ExplorerState : public ExplorerSession {
 protected:
  // Shows the agent through the id entry and waits until its data are live.
  std::optional<Probe> showAgent(const Probe& p, const std::string& id) {
    typeInto(p, "agentIdEntry", id);
    if (HasFatalFailure()) return std::nullopt;
    return probeUntil([&](Probe& q) { return panelLive(q) && q["currentAgentId"] == id; });
  }
  // No display waits: the panel's data widgets are sensitive.
  static bool panelLive(Probe& p) {
    for (const char* w : kPanelData)
      if (p["sensitive." + std::string(w)] != "1") return false;
    return !p["label.ratingLabel"].empty() && !p["text.genomeListingTextView"].empty();
  }
  // Starts the listing of `count` agents and one more by rating (it reads
  // the agents one by one).
  std::optional<Probe> startLongListing(const Probe& p, const std::string& count) {
    typeInto(p, "ratingCountEntry", count);
    if (HasFatalFailure()) return std::nullopt;
    return clickRequest(p, "ratingGoButton");
  }
  void screenshot(const std::string& name) {
    ChildProcess shot({KESTROVA_X_SCREENSHOT, KESTROVA_E2E_SCREENSHOT_DIR "/" + name}, Env{{"DISPLAY", display_}});
    EXPECT_EQ(shot.wait(20s), 0) << name;
  }
  std::string fail() { return explorer_->output() + lastProbe(); }
};

// A refused gene number after a listing and a missing agent during a trace
// change nothing that was shown; a gene number refused while a listing
// arrives stops nothing: the listing runs to "Done".
TEST_F(ExplorerState, ErrorsLeaveTheWindowAsItWas) {
  Watchdog dog(std::chrono::seconds(300), killPrograms());
  start(twelveGenerations());
  auto p = listingDone();
  ASSERT_TRUE(p) << fail();
  p = showAgent(*p, "100");
  ASSERT_TRUE(p) << fail();

  // A gene history, then a listing: the list holds the landmarks, the
  // history view agent 100's gene 0.
  ASSERT_NO_FATAL_FAILURE(typeInto(*p, "geneNumberEntry", "0"));
  p = probeUntil([](Probe& p) { return p["status"] == "Done" && std::stoi(p["lines.geneHistoryTextView"]) > 1; });
  ASSERT_TRUE(p) << fail();
  p = clickRequest(*p, "allLandmarksButton");
  ASSERT_TRUE(p) << fail();
  p = listingDone();
  ASSERT_TRUE(p) << fail();
  ASSERT_NE((*p)["rows"], "0");
  const Probe listed = *p;

  // Agent 100 is shown: the window knows its genes and refuses the number
  // itself, before anything is sent.
  const std::string noGene = "Error: InputError \"Agent 100 has no gene 9999: its genes are numbered 0 to ";
  ASSERT_NO_FATAL_FAILURE(typeInto(*p, "geneNumberEntry", "9999"));
  p = answerDialog(noGene);
  ASSERT_TRUE(p) << fail();
  p = settled();
  ASSERT_TRUE(p) << fail();
  for (const char* key : {"rows", "row.0", "text.geneHistoryTextView", "lines.geneHistoryTextView", "status",
                          "statusdepth", "requests"})
    EXPECT_EQ((*p)[key], listed.at(key)) << key;
  EXPECT_EQ(rowsOf(*p), rowsOf(listed));

  // The same while a listing of some 1,000 agents arrives (Enter in the gene
  // number entry, which still holds 9999, in one burst with the click that
  // starts the listing, so that the number is refused while it arrives):
  // the dialog, and the listing goes on behind it to its end; the gene
  // history stays.
  ASSERT_NO_FATAL_FAILURE(typeInto(*p, "ratingCountEntry", "1000"));
  p = settled();
  ASSERT_TRUE(p) << fail();
  ASSERT_EQ((*p)["entry.geneNumberEntry"], "9999");
  const std::size_t requests = std::stoul((*p)["requests"]);
  const std::size_t dialogs = dialogsShown(*p);
  ASSERT_NO_FATAL_FAILURE(inOneBurst([&] {
    click(*p, "ratingGoButton");
    click(*p, "geneNumberEntry");
    xdotool({"key", "Return"});
  }));
  p = probeUntil([&](Probe& p) { return dialogsShown(p) > dialogs; });
  ASSERT_TRUE(p) << fail();
  EXPECT_NE((*p)["window.0"].find(noGene), std::string::npos) << (*p)["window.0"];
  EXPECT_NE((*p)["status"], "Done") << "the listing should still be arriving";
  const std::size_t rowsAtDialog = std::stoul((*p)["rows"]);
  // Nothing answers the dialog: the listing ends behind it.
  p = listingDone();
  ASSERT_TRUE(p) << fail();
  EXPECT_NE((*p)["window.0"].find(noGene), std::string::npos) << "the dialog should still be up";
  EXPECT_GT(std::stoul((*p)["rows"]), rowsAtDialog);
  screenshot("explorer-gene-refused-during-listing.png");
  p = answerDialog(noGene);
  ASSERT_TRUE(p) << fail();
  EXPECT_EQ(dialogsShown(*p), dialogs + 1);
  EXPECT_EQ((*p)["rows"], "1001");  // every agent it lists: the first, then the count
  EXPECT_EQ(std::stoul((*p)["requests"]), requests + 1);  // nothing was sent for the refused number
  EXPECT_EQ((*p)["text.geneHistoryTextView"], listed.at("text.geneHistoryTextView"));
  EXPECT_EQ((*p)["lines.geneHistoryTextView"], listed.at("lines.geneHistoryTextView"));
  EXPECT_FALSE(p->count("window.0")) << (*p)["window.0"];

  // A trace at step 1, then an agent the population lacks: one dialog, and
  // the trace, the panel, the entry and the current agent as they were.
  ASSERT_NO_FATAL_FAILURE(typeInto(*p, "traceInputsEntry", "[1,0]"));
  p = probeUntil([](Probe& p) {
    return p["label.timeStepLabel"] == "0" && starts(p["text.traceSenderTextView"], "Inputs:") &&
           p["sensitive.traceForwardButton"] == "1";
  });
  ASSERT_TRUE(p) << fail();
  ASSERT_NO_FATAL_FAILURE(click(*p, "traceForwardButton"));
  p = probeUntil([](Probe& p) { return p["label.timeStepLabel"] == "1"; });
  ASSERT_TRUE(p) << fail();
  p = settled();  // the step's views have arrived
  ASSERT_TRUE(p) << fail();
  ASSERT_EQ((*p)["label.timeStepLabel"], "1");
  const Probe traced = *p;

  ASSERT_NO_FATAL_FAILURE(typeInto(*p, "agentIdEntry", "999999"));
  p = answerDialog("Error: DBError (AgentNotFound 999999)");
  ASSERT_TRUE(p) << fail();
  // The trace asked for with the display fails the same way: no second
  // dialog once both have been answered.
  p = probeUntil([](Probe& p) { return p["settled"] == "1" && p["entry.agentIdEntry"] == "100"; });
  ASSERT_TRUE(p) << fail();
  EXPECT_FALSE(p->count("window.0")) << (*p)["window.0"];
  for (const char* key :
       {"label.timeStepLabel", "text.traceSenderTextView", "text.traceReceiverTextView", "sensitive.traceFirstButton",
        "sensitive.traceBackButton", "sensitive.traceForwardButton", "sensitive.traceLastButton",
        "currentAgentId", "status", "statusdepth"})
    EXPECT_EQ((*p)[key], traced.at(key)) << key;
  for (const char* key : kPanelValues) EXPECT_EQ((*p)[key], traced.at(key)) << key;
  EXPECT_TRUE(panelLive(*p)) << lastProbe();
  EXPECT_EQ((*p)["sensitive.traceForwardButton"], "1");

  closeWindow();
  EXPECT_EQ(explorer_->wait(60s), 0) << explorer_->output();
}

// Displays asked for while a long listing arrives wait behind it: the panel
// says which agent it waits for and shows nothing as live meanwhile; at the
// end the entry, the current agent and the panel agree on the agent asked
// for last, also when a display between failed.
TEST_F(ExplorerState, ThePanelWaitsForTheAgentQueuedBehindAListing) {
  Watchdog dog(std::chrono::seconds(600), killPrograms());
  struct Case {
    const char* name;
    std::vector<std::string> typed;  // ids entered, each with Enter
    const char* failure;             // the dialog of the one that fails, or nullptr
    const char* screenshot;
  };
  const Case cases[] = {
      {"one agent", {"200"}, nullptr, "explorer-panel-waiting.png"},
      {"a failed display, then a queued one", {"200", "999999", "300"}, "Error: DBError (AgentNotFound 999999)",
       nullptr},
  };
  start(twelveGenerations());
  auto p = listingDone();
  ASSERT_TRUE(p) << fail();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Agent 100, a founder: its parents are itself.
    p = showAgent(*p, "100");
    ASSERT_TRUE(p) << fail();
    const Probe shown = *p;
    ASSERT_EQ(shown.at("label.parentLeftButton"), "100");
    // The listing of some 4,000 agents, and the ids typed at once behind
    // it, each with Enter, in one burst: the displays are asked for while
    // it arrives (and no key can meet the dialog of the one that fails).
    ASSERT_NO_FATAL_FAILURE(typeInto(*p, "ratingCountEntry", "4000"));
    p = settled();
    ASSERT_TRUE(p) << fail();
    const std::vector<std::string> keys = idKeys(15, c.typed);
    ASSERT_NO_FATAL_FAILURE(inOneBurst([&] {
      click(*p, "ratingGoButton");
      click(*p, "agentIdEntry");
      xdotool(keys);
    }));
    const std::string last = c.typed.back();
    // (Stop turns sensitive once the window has applied the listing's
    // first reply.)
    p = probeUntil([&](Probe& p) {
      return p.count("window.0") || p["settled"] == "1" ||
             (p["currentAgentId"] == last && p["sensitive.stopButton"] == "1");
    });
    ASSERT_TRUE(p) << fail();
    ASSERT_EQ((*p)["sensitive.stopButton"], "1") << "the listing should still be arriving";
    ASSERT_FALSE(p->count("window.0")) << (*p)["window.0"];
    // Waiting: the entry names the agent asked for last, the panel shows
    // agent 100's data, not live, and the status bar says what it waits for.
    EXPECT_EQ((*p)["entry.agentIdEntry"], last);
    EXPECT_EQ((*p)["status"], "Waiting for agent " + last);
    for (const char* w : kPanelData) EXPECT_EQ((*p)["sensitive." + std::string(w)], "0") << w;
    EXPECT_EQ((*p)["sensitive.traceFirstButton"], "0");
    for (const char* key : kPanelValues) EXPECT_EQ((*p)[key], shown.at(key)) << key;
    // It still says so while the listing's rows come.
    const std::string rows = (*p)["rows"];
    p = probeUntil([&](Probe& p) { return p["rows"] != rows || p["sensitive.stopButton"] == "0"; });
    ASSERT_TRUE(p) << fail();
    if ((*p)["sensitive.stopButton"] == "1") {
      EXPECT_EQ((*p)["status"], "Waiting for agent " + last);
    }
    if (c.screenshot != nullptr) screenshot(c.screenshot);
    // The listing stopped, the displays follow.
    if ((*p)["sensitive.stopButton"] == "1") {
      ASSERT_NO_FATAL_FAILURE(click(*p, "stopButton"));
    }
    if (c.failure != nullptr) {
      p = answerDialog(c.failure);
      ASSERT_TRUE(p) << fail();
    }
    p = probeUntil([&](Probe& p) { return p["sensitive.stopButton"] == "0" && panelLive(p); }, 180s);
    ASSERT_TRUE(p) << fail();
    EXPECT_FALSE(p->count("window.0")) << (*p)["window.0"];
    EXPECT_EQ((*p)["entry.agentIdEntry"], last);
    EXPECT_EQ((*p)["currentAgentId"], last);
    // A founder's parents are itself: the panel shows the agent asked for.
    EXPECT_EQ((*p)["label.parentLeftButton"], last);
    EXPECT_EQ((*p)["label.parentRightButton"], last);
    EXPECT_TRUE(starts((*p)["status"], "Stopped: ") || (*p)["status"] == "Done") << (*p)["status"];
    EXPECT_NE((*p)["text.genomeListingTextView"], "");
    const Probe ended = *p;
    // Shown again alone, the agent looks the same.
    p = showAgent(*p, "100");
    ASSERT_TRUE(p) << fail();
    p = showAgent(*p, last);
    ASSERT_TRUE(p) << fail();
    for (const char* key : kPanelValues) EXPECT_EQ((*p)[key], ended.at(key)) << key;
  }
  closeWindow();
  EXPECT_EQ(explorer_->wait(60s), 0) << explorer_->output();
}

// During a listing its progress messages replace each other (the status
// bar stays shallow); Stop ends it with "Stopped" and the rows the list
// holds, not "Done".
TEST_F(ExplorerState, AStoppedListingSaysSoAndProgressReplacesItself) {
  Watchdog dog(std::chrono::seconds(300), killPrograms());
  // Some 30,000 agents by rating: seconds on any build.
  start(hundredGenerations());
  auto p = listingDone();
  ASSERT_TRUE(p) << fail();
  const std::size_t before = std::stoul((*p)["statusdepth"]);
  p = startLongListing(*p, "30000");
  ASSERT_TRUE(p) << fail();
  std::set<std::string> progress;
  std::size_t deepest = 0;
  p = probeUntil([&](Probe& p) {
    if (starts(p["status"], "Fetch by rating: searching ")) progress.insert(p["status"]);
    deepest = std::max<std::size_t>(deepest, std::stoul(p["statusdepth"]));
    return progress.size() >= 3 || p["sensitive.stopButton"] == "0";
  });
  ASSERT_TRUE(p) << fail();
  ASSERT_EQ((*p)["sensitive.stopButton"], "1") << "the listing should still be arriving";
  // The living agents' "Done" and the listing's one message.
  EXPECT_EQ(deepest, before + 1) << lastProbe();
  ASSERT_NO_FATAL_FAILURE(click(*p, "stopButton"));
  p = probeUntil([](Probe& p) { return p["sensitive.stopButton"] == "0" && p["settled"] == "1"; });
  ASSERT_TRUE(p) << fail();
  const std::size_t stoppedRows = std::stoul((*p)["rows"]);
  EXPECT_LT(stoppedRows, 30000u);
  EXPECT_EQ((*p)["status"], "Stopped: " + grouped((*p)["rows"]) + " agents");
  EXPECT_EQ(std::stoul((*p)["statusdepth"]), before + 1);
  screenshot("explorer-stopped-listing.png");

  // A listing by rating again, of 500 agents, to its end: "Done", and the
  // stopped one's message has gone with its context.
  ASSERT_NO_FATAL_FAILURE(typeInto(*p, "ratingCountEntry", "500"));
  p = clickRequest(*p, "ratingGoButton");
  ASSERT_TRUE(p) << fail();
  p = listingDone();
  ASSERT_TRUE(p) << fail();
  EXPECT_EQ((*p)["rows"], "501");
  EXPECT_EQ(std::stoul((*p)["statusdepth"]), before + 1);
  closeWindow();
  EXPECT_EQ(explorer_->wait(60s), 0) << explorer_->output();
}

}  // namespace
}  // namespace kestrova::explorertest
