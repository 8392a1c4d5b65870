// The real bin/explorer as a researcher meets it: started as a process on a
// builder population, driven on an X server of the test's own through
// xdotool at the places the probe reports, and closed as a window manager
// closes it. Every wait has a deadline; the watchdog kills the programs of a
// stuck test.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "GtkTestSupport.h"
#include "TestSupport.h"
#include "database/PopulationTestUtil.h"
#include "database/TempDir.h"
#include "evolution/PopulationBuilder.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using testing_support::metaValues;
using testing_support::MetaValues;
using testing_support::TempDir;
using testing_support::writeFile;
using testsupport::Watchdog;
using windowtest::ChildProcess;
using windowtest::pollUntil;
using windowtest::readText;
using Env = std::map<std::string, std::optional<std::string>>;
using Probe = std::map<std::string, std::string>;

const std::string kExplorer = KESTROVA_EXPLORER;

// Environment of every explorer the tests start: GTK's leak suppressions,
// no inherited probe. Under ThreadSanitizer, accesses that GLib's own code
// makes are not checked: GIO hands the file chooser's work to threads of
// its own through locks built on futexes, which ThreadSanitizer cannot see
// in an uninstrumented library.
Env explorerEnv(Env more) {
  more.emplace("LSAN_OPTIONS", "suppressions=" + windowtest::sourceDir() + "/tests/lsan-gtk.supp print_suppressions=0");
  more.emplace("ASAN_OPTIONS", "fast_unwind_on_malloc=0");
  if (const char* tsan = std::getenv("TSAN_OPTIONS"))
    more.emplace("TSAN_OPTIONS", std::string(tsan) + " ignore_noninstrumented_modules=1");
  more.emplace("KESTROVA_PROBE", std::nullopt);
  return more;
}

// Builds a Copy21W population (seed 1) in DIR/pop; yields its directory.
std::string buildIn(const TempDir& dir, int32_t generations, std::optional<int32_t> founders) {
  BuildOptions o;
  o.directory = dir / "pop";
  o.problemName = "Copy21W";
  o.generations = generations;
  o.founders = founders;
  o.seed = 1;
  buildPopulation(o);
  return o.directory;
}

// A population of 20 founders and two generations, built once.
const std::string& builderPopulation() {
  static TempDir dir;
  static const std::string path = buildIn(dir, 2, 20);
  return path;
}

// A population of the usual 500 founders and 12 generations (some 4,100
// agents stored, ids up to about 6,500), built once.
const std::string& twelveGenerations() {
  static TempDir dir;
  static const std::string path = buildIn(dir, 12, std::nullopt);
  return path;
}

TEST(ExplorerProgram, StartUpFailuresBeforeAnyWindow) {
  Watchdog dog;
  TempDir dir;
  const Env noDisplay = explorerEnv({{"DISPLAY", std::nullopt}});
  {
    ChildProcess p({kExplorer}, noDisplay);
    EXPECT_EQ(p.wait(20s), 1);
    EXPECT_EQ(p.output(), "usage: explorer POPULATION-DIRECTORY\n");
  }
  {
    ChildProcess p({kExplorer, dir.path()}, noDisplay);
    EXPECT_EQ(p.wait(20s), 1);
    EXPECT_NE(p.output().find("problemName.txt"), std::string::npos) << p.output();
  }
  writeFile(dir / "problemName.txt", "  \n");
  {
    ChildProcess p({kExplorer, dir.path()}, noDisplay);
    EXPECT_EQ(p.wait(20s), 1);
    EXPECT_NE(p.output().find("no problem name"), std::string::npos) << p.output();
  }
  writeFile(dir / "problemName.txt", "X\n");
  {
    ChildProcess p({kExplorer, dir.path()}, noDisplay);
    EXPECT_EQ(p.wait(20s), 232);
    EXPECT_EQ(p.output(), "Unknown problem: X\n");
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

bool starts(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// The first line of the text that holds digits alone.
std::string displayNumber(const std::string& text) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos && !in.eof()) return line;
  return "";
}

class ExplorerSession : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten",
                                 "tcp"},
        Env{});
    // Xvfb writes the display number as a line of its own on -displayfd;
    // its messages share the pipe.
    ASSERT_TRUE(pollUntil([&] { return !(display_ = displayNumber(xvfb_->output())).empty(); }, 30s))
        << xvfb_->output();
    display_ = ":" + display_;
    probeFile_ = dir_ / "probe";
  }

  // What a stuck test's watchdog runs: the programs' process groups are
  // killed (signals only: the test thread may be using the objects).
  std::function<void()> killPrograms() {
    return [this] {
      for (const std::atomic<pid_t>* pid : {&explorerPid_, &xvfbPid_})
        if (const pid_t p = pid->load(); p > 0) ::kill(-p, SIGKILL);
    };
  }

  void start(const std::string& population, const std::string& program = kExplorer) {
    // The probe file of an earlier explorer would pass for this one's first
    // snapshot (and its SIGUSR1 would kill the new one before it installs
    // the probe).
    std::filesystem::remove(probeFile_);
    probeReady_ = false;
    // The user's directories (recently used files, settings) are the
    // test's own.
    explorer_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{program, population},
        explorerEnv({{"DISPLAY", display_},
                     {"KESTROVA_PROBE", probeFile_},
                     {"HOME", dir_.path()},
                     {"XDG_DATA_HOME", dir_.path()},
                     {"XDG_CONFIG_HOME", dir_.path()},
                     {"XDG_CACHE_HOME", dir_.path()}}));
    explorerPid_ = explorer_->pid();
    xvfbPid_ = xvfb_->pid();
  }

  // One snapshot of the window, asked for with SIGUSR1 once the probe's
  // first snapshot says that the signal is safe; nothing when the explorer
  // has ended or no snapshot came by the deadline (the test then fails, so
  // a late snapshot is never taken for a later one).
  std::optional<Probe> probe(std::chrono::steady_clock::time_point deadline) {
    const auto left = [&] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    };
    if (!probeReady_) {
      if (!pollUntil([&] { return std::filesystem::exists(probeFile_) || !explorer_->running(); }, left()) ||
          !explorer_->running())
        return std::nullopt;
      probeReady_ = true;
    }
    std::filesystem::remove(probeFile_);
    ::kill(explorer_->pid(), SIGUSR1);
    if (!pollUntil([&] { return std::filesystem::exists(probeFile_) || !explorer_->running(); }, left()) ||
        !std::filesystem::exists(probeFile_))
      return std::nullopt;
    Probe values;
    std::istringstream in(readText(probeFile_));
    for (std::string line; std::getline(in, line);) {
      const std::size_t eq = line.find('=');
      if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
  }
  // Probes until `done` holds; the last snapshot, or nothing at the deadline.
  std::optional<Probe> probeUntil(const std::function<bool(Probe&)>& done, std::chrono::seconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      explorer_->output();  // keep its pipe drained
      std::optional<Probe> p = probe(deadline);
      if (!p) return std::nullopt;
      last_ = *p;
      if (done(*p)) return p;
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
  }
  void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/xdotool");
    ChildProcess x(args, Env{{"DISPLAY", display_}});
    ASSERT_EQ(x.wait(20s), 0) << x.output();
  }
  // Clicks the middle of a widget whose geometry the probe gave.
  void click(const Probe& p, const std::string& widget) {
    const auto it = p.find("geometry." + widget);
    ASSERT_NE(it, p.end()) << widget;
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_EQ(std::sscanf(it->second.c_str(), "%d %d %d %d", &x, &y, &w, &h), 4);
    xdotool({"mousemove", std::to_string(x + w / 2), std::to_string(y + h / 2), "click", "1"});
  }
  // Replaces the text of the focused entry by `text`, then waits until the
  // probe's line `key` shows it.
  void typeText(const std::string& key, const std::string& text) {
    xdotool({"key", "ctrl+a", "BackSpace"});
    if (!text.empty()) xdotool({"type", "--delay", "10", text});
    const auto p = probeUntil([&](Probe& p) { return p[key] == text; });
    ASSERT_TRUE(p) << key << " holds \"" << last_[key] << "\", not \"" << text << "\"\n" << explorer_->output();
  }
  // Types `text` into an entry of the window and presses Enter there.
  void typeInto(const Probe& p, const std::string& entry, const std::string& text) {
    click(p, entry);
    typeText("entry." + entry, text);
    xdotool({"key", "Return"});
  }
  // Clicks a button that sends a render request; the snapshot once the
  // window has made it.
  std::optional<Probe> clickRequest(const Probe& p, const std::string& button) {
    const std::size_t before = std::stoul(p.at("requests"));
    click(p, button);
    return probeUntil([&](Probe& q) { return std::stoul(q["requests"]) > before; });
  }

  // Waits for the error dialog whose text holds `text`, answers OK and
  // waits until it has gone; the snapshot then.
  std::optional<Probe> answerDialog(const std::string& text) {
    auto p = probeUntil([&](Probe& p) { return p["window.0"].find(text) != std::string::npos; });
    if (!p) return p;
    xdotool({"key", "Return"});
    return probeUntil([](Probe& p) { return !p.count("window.0"); });
  }
  // Waits until a listing has ended: "Done" shown, Stop insensitive.
  std::optional<Probe> listingDone() {
    return probeUntil([](Probe& p) { return p["status"] == "Done" && p["sensitive.stopButton"] == "0"; }, 120s);
  }
  // The rows of a snapshot, in view order.
  static std::vector<std::string> rowsOf(const Probe& p) {
    std::vector<std::string> rows;
    for (std::size_t k = 0; p.count("row." + std::to_string(k)); ++k) rows.push_back(p.at("row." + std::to_string(k)));
    return rows;
  }
  void closeWindow() {
    ChildProcess close({KESTROVA_X_CLOSE_WINDOW, "--pid", std::to_string(explorer_->pid())},
                       Env{{"DISPLAY", display_}});
    EXPECT_EQ(close.wait(20s), 0) << close.output() << "explorer running: " << explorer_->running() << "\n"
                                  << explorer_->output();
  }

  TempDir dir_;
  std::unique_ptr<ChildProcess> xvfb_;
  std::unique_ptr<ChildProcess> explorer_;
  std::atomic<pid_t> explorerPid_{0}, xvfbPid_{0};
  std::string display_;
  std::string probeFile_;
  bool probeReady_ = false;
  Probe last_;  // the last snapshot taken, for failure messages

  std::string lastProbe() {
    std::string text;
    for (const auto& [k, v] : last_)
      if (!starts(k, "geometry.") && !starts(k, "row.")) text += k + "=" + v + "\n";
    return text;
  }
};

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
  if ((*p)["sensitive.stopButton"] == "1") {
    ASSERT_NO_FATAL_FAILURE(click(*p, "stopButton"));
  }
  p = probeUntil([](Probe& p) { return p["status"] == "Done" && p["sensitive.stopButton"] == "0"; });
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();

  // A second explorer on the same population is refused.
  {
    ChildProcess second({kExplorer, pop}, explorerEnv({{"DISPLAY", display_}}));
    EXPECT_EQ(second.wait(60s), 1) << second.output();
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
// describing one agent.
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

  const struct {
    const char* gene;
    const char* dialog;
    bool listEmptied;  // a gene history that is sent empties the agents list first
  } genes[] = {
      {"9999", "Error: DBError (BadGeneNumber 9999)", true},
      {"", "Error: InputError \"need a gene number\"", false},
      {"abc", "Error: InputError \"need a gene number\"", false},
  };
  for (const auto& g : genes) {
    SCOPED_TRACE(g.gene);
    const std::string requests = (*p)["requests"];
    const std::string rows = (*p)["rows"];
    ASSERT_NO_FATAL_FAILURE(typeInto(*p, "geneNumberEntry", g.gene));
    p = answerDialog(g.dialog);
    ASSERT_TRUE(p) << explorer_->output() << lastProbe();
    p = probeUntil([](Probe& p) { return p["sensitive.stopButton"] == "0" && p["status"] != "Searching"; });
    ASSERT_TRUE(p) << explorer_->output() << lastProbe();
    EXPECT_EQ((*p)["status"], "Done");
    EXPECT_EQ((*p)["statusdepth"], depth);
    EXPECT_EQ((*p)["rows"], g.listEmptied ? "0" : rows);
    EXPECT_EQ((*p)["requests"], g.listEmptied ? std::to_string(std::stoul(requests) + 1) : requests);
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

  // Every agent by id, and the ancestors again while the range arrives.
  ASSERT_NO_FATAL_FAILURE(typeInto(*p, "idRangeLastEntry", "5000"));
  ASSERT_NO_FATAL_FAILURE(typeInto(*p, "idRangeFirstEntry", "1"));
  p = clickRequest(*p, "idRangeGoButton");
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  p = probeUntil([](Probe& p) { return std::stoul(p["rows"]) > 0; });
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  EXPECT_NE((*p)["status"], "Done") << "the range should still be arriving";
  p = clickRequest(*p, "allAncestorsButton");
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  p = listingDone();
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  // Exactly the ancestors: no row of the range is left.
  std::this_thread::sleep_for(300ms);
  p = probeUntil([](Probe&) { return true; });
  ASSERT_TRUE(p);
  EXPECT_EQ((*p)["rows"], ancestorRows);
  EXPECT_EQ(rowsOf(*p), ancestors);
  EXPECT_EQ((*p)["status"], "Done");
  EXPECT_EQ((*p)["statusdepth"], "2");  // the living agents' "Done" and the ancestors'

  // The range again, with the rating entry's popup menu open while it
  // arrives: rows keep coming.
  p = clickRequest(*p, "idRangeGoButton");
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  p = probeUntil([](Probe& p) { return std::stoul(p["rows"]) > 0; });
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  {
    const auto it = p->find("geometry.ratingMinEntry");
    ASSERT_NE(it, p->end());
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_EQ(std::sscanf(it->second.c_str(), "%d %d %d %d", &x, &y, &w, &h), 4);
    xdotool({"mousemove", std::to_string(x + w / 2), std::to_string(y + h / 2), "click", "3"});
  }
  p = probeUntil([](Probe& p) { return p["grab"] == "GtkMenu"; });
  ASSERT_TRUE(p) << "no popup menu\n" << explorer_->output() << lastProbe();
  const std::size_t rowsWithMenu = std::stoul((*p)["rows"]);
  p = probeUntil([&](Probe& p) {
    return p["grab"] == "GtkMenu" && (std::stoul(p["rows"]) > rowsWithMenu || p["status"] == "Done");
  });
  ASSERT_TRUE(p) << "the listing stopped under the popup menu\n" << explorer_->output() << lastProbe();
  EXPECT_GT(std::stoul((*p)["rows"]), rowsWithMenu);
  ASSERT_NO_FATAL_FAILURE(xdotool({"key", "Escape"}));
  p = listingDone();
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  EXPECT_GT(std::stoul((*p)["rows"]), 4000u);
  // Progress came and went: the three listings' "Done" alone remain.
  EXPECT_EQ((*p)["statusdepth"], "3");

  // The minimum size, the handle beside the list dragged to the left: the
  // list keeps its four columns, and GTK warns of nothing.
  {
    ChildProcess find({"/usr/bin/xdotool", "search", "--onlyvisible", "--pid", std::to_string(explorer_->pid()),
                       "--name", "Population explorer"},
                      Env{{"DISPLAY", display_}});
    ASSERT_EQ(find.wait(20s), 0);
    std::istringstream ids(find.output());
    std::string id;
    ASSERT_TRUE(std::getline(ids, id));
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
// failure's message.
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
  p = answerDialog("DB_RUNRECOVERY");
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
  // The last words are the failure's, Berkeley DB's own diagnostics after them.
  EXPECT_NE(explorer_->output().find("DB_RUNRECOVERY: Fatal error, run database recovery"), std::string::npos)
      << explorer_->output();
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
}  // namespace kestrova
