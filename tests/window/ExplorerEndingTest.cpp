// How the real explorer ends, and what it shows when it cannot start or
// its population fails: bin/explorer (and the test program
// stalling-explorer, whose servers stop answering) on an X server of the
// test's own, driven through xdotool and read through the probe. Every wait
// has a deadline; the watchdog kills the programs of a stuck test.
#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include "ExplorerSession.h"
#include "database/DbDump.h"
#include "database/PageDamage.h"
#include "database/PopulationDatabase.h"

namespace kestrova::explorertest {
namespace {

using testing_support::leafHolding;
using testing_support::readFile;
using testing_support::zeroPage;

const std::string kStallingExplorer = KESTROVA_STALLING_EXPLORER;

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
    const std::optional<int> status = explorer_->wait(std::max(left, 0ms));
    if (status)
      std::printf("%s: ended in %lld ms\n", nameOf(how),
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - asked)
                                             .count()));
    return status;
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
  struct State {
    const char* name;
    const std::string& population;
    std::function<void(Probe&)> reach;
  };
  const State states[] = {
      {"the error dialog", twelveGenerations(),
       [this](Probe& p) {
         ASSERT_NO_FATAL_FAILURE(typeInto(p, "agentIdEntry", "999999"));
         ASSERT_TRUE(probeUntil([](Probe& q) {
           return q["grab"] == "GtkMessageDialog" && q["window.0"].find("AgentNotFound 999999") != std::string::npos;
         })) << lastProbe();
       }},
      {"the save chooser", twelveGenerations(),
       [this](Probe& p) {
         ASSERT_NO_FATAL_FAILURE(click(p, "agentsTreeView.row0"));
         ASSERT_NO_FATAL_FAILURE(xdotool({"key", "Return"}));
         auto q = probeUntil([](Probe& q) { return !q["label.ratingLabel"].empty(); });
         ASSERT_TRUE(q) << lastProbe();
         ASSERT_NO_FATAL_FAILURE(typeInto(*q, "traceInputsEntry", "[1,0]"));
         q = probeUntil([](Probe& q) {
           return q["label.timeStepLabel"] == "0" && starts(q["text.traceSenderTextView"], "Inputs:") &&
                  q["childlabel.traceSenderTextView.child0"] == "Save as GraphML" &&
                  laidOut(q, "traceSenderTextView.child0");
         });
         ASSERT_TRUE(q) << lastProbe();
         // The chooser confirms the click; a click that was lost is sent again.
         ASSERT_TRUE(clickUntil(*q, "traceSenderTextView.child0",
                                [](Probe& q) { return starts(q["window.0"], "Save as GraphML|"); }))
             << lastProbe();
       }},
      // A listing of every id of this population takes seconds on any build.
      {"a listing arriving", hundredGenerations(),
       [this](Probe& p) {
         ASSERT_NO_FATAL_FAILURE(typeInto(p, "idRangeLastEntry", "100000"));
         ASSERT_NO_FATAL_FAILURE(typeInto(p, "idRangeFirstEntry", "1"));
         auto q = clickRequest(p, "idRangeGoButton");
         ASSERT_TRUE(q) << lastProbe();
         ASSERT_TRUE(probeUntil([](Probe& q) { return std::stoul(q["rows"]) > 0 && q["status"] != "Done"; }))
             << lastProbe();
       }},
  };
  for (const State& s : states) {
    const MetaValues before = metaValues(s.population);
    for (End how : {End::Signal, End::Close, End::Interrupt}) {
      SCOPED_TRACE(std::string(s.name) + ", " + nameOf(how));
      auto p = started(s.population);
      ASSERT_TRUE(p) << explorer_->output() << lastProbe();
      ASSERT_NO_FATAL_FAILURE(s.reach(*p));
      EXPECT_EQ(endWithin(how), 0) << explorer_->output();
      ASSERT_EQ(explorer_->wait(60s), 0) << explorer_->output();
      EXPECT_EQ(metaValues(s.population), before);  // closed in order: it reopens as it was
    }
  }
}

// A server that no longer answers: the explorer still ends within the
// limit, with status 1 and a line naming each server that did not end;
// the population is closed wherever its server still answers. (The end's
// protocol is tried in-process against every kind of server in
// ServerThreadsTest.cpp; here the real program, once per way it can be
// stuck: in the window, with the database server too, and at the opening.)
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
      // Once it takes SIGTERM itself (a signal before would end it by the
      // default action, however loaded the machine that started it late).
      ASSERT_TRUE(pollUntil([&] { return catches(explorer_->pid(), SIGTERM) || !explorer_->running(); }, 20s));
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

// The message of a dialog as the probe gives it ("title|message|geometry").
std::string dialogMessage(const std::string& window) {
  const std::size_t first = window.find('|'), last = window.rfind('|');
  return first == std::string::npos || last <= first ? "" : window.substr(first + 1, last - first - 1);
}

// Opening failures: the message on standard error and in a dialog titled
// with the directory, in the user's words (the path and the system's
// reason, no name of a function of ours: where the text is known whole,
// the dialog says exactly it and the program writes exactly that line);
// the explorer ends with its status once the dialog is closed, or at once
// when it is asked to end.
TEST_F(ExplorerEnding, OpeningFailuresShowInADialog) {
  Watchdog dog(std::chrono::seconds(300), killPrograms());
  struct Case {
    const char* name;
    std::function<std::string(const TempDir&)> make;  // yields the directory
    std::function<std::string(const std::string& dir)> message;
    int status;
    bool whole;  // the message is the whole text
  };
  std::unique_ptr<PopulationDatabase> held;
  const Case cases[] = {
      {"no problemName.txt", [](const TempDir& d) { std::filesystem::create_directory(d / "empty"); return d / "empty"; },
       [](const std::string& dir) { return dir + "/problemName.txt: No such file or directory"; }, 1, true},
      {"an unknown problem",
       [](const TempDir& d) {
         std::filesystem::create_directory(d / "unknown");
         writeFile(d / "unknown/problemName.txt", "NoSuchProblem\n");
         return d / "unknown";
       },
       [](const std::string&) { return std::string("Unknown problem: NoSuchProblem"); }, 1000 & 0xFF, true},
      {"open in another process",
       [&](const TempDir& d) {
         std::filesystem::copy(builderPopulation(), d / "held");
         held = openPopulationDatabase(mkStdDBSpec(d / "held"));
         return d / "held";
       },
       [](const std::string& dir) { return dir + ": the population is already open in another process"; }, 1, true},
      {"a damaged population",
       [](const TempDir& d) {
         std::filesystem::copy(builderPopulation(), d / "damaged");
         const MetaValues meta = metaValues(d / "damaged");
         const std::size_t page = leafHolding(d / "damaged/agents", meta.currentlyAlive->front());
         EXPECT_GT(page, 0u);
         zeroPage(d / "damaged/agents", page);
         return d / "damaged";
       },
       [](const std::string&) { return std::string("holds zeros where its header belongs"); }, 1, false},
  };
  bool shot = false;
  for (const Case& c : cases) {
    for (End how : {End::Close, End::Signal}) {
      SCOPED_TRACE(std::string(c.name) + ", " + nameOf(how));
      TempDir tmp;
      const std::string dir = c.make(tmp);
      const std::string message = c.message(dir);
      start(dir);
      auto p = probeUntil([&](Probe& p) { return p["window.0"].find(message) != std::string::npos; });
      ASSERT_TRUE(p) << explorer_->output() << lastProbe();
      EXPECT_TRUE(starts((*p)["window.0"], "Population explorer: " + dir + "|")) << (*p)["window.0"];
      if (c.whole) {
        EXPECT_EQ(dialogMessage((*p)["window.0"]), message);
      }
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
      if (c.whole) {
        EXPECT_EQ(explorer_->output(), message + "\n");
      } else {
        EXPECT_NE(explorer_->output().find(message), std::string::npos) << explorer_->output();
      }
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

// The agent ids whose records each leaf page of an agent file holds (ids 1
// to `lastId`), by page number.
std::map<std::size_t, std::vector<int32_t>> agentLeaves(const std::string& bytes, int32_t lastId) {
  std::map<std::string, int32_t> keys;
  for (int32_t id = 1; id <= lastId; ++id) {
    const Bytes key = encodeToDB(id);
    keys.emplace(std::string("\x08\x00\x01", 3) + std::string(key.begin(), key.end()), id);
  }
  const std::size_t pageSize = testing_support::pageSizeOf(bytes);
  std::map<std::size_t, std::vector<int32_t>> leaves;
  for (std::size_t page = 1; pageSize > 0 && (page + 1) * pageSize <= bytes.size(); ++page) {
    const std::string_view p(bytes.data() + page * pageSize, pageSize);
    if (p[25] != 5) continue;  // a B-tree leaf
    for (std::size_t at = p.find(std::string_view("\x08\x00\x01", 3)); at != std::string_view::npos && at + 11 <= p.size();
         at = p.find(std::string_view("\x08\x00\x01", 3), at + 1))
      if (const auto it = keys.find(std::string(p.substr(at, 11))); it != keys.end()) leaves[page].push_back(it->second);
  }
  return leaves;
}

// Flips 16 bytes in the middle of the page, its header left whole: the
// opening's look at the page headers passes it, a read of the page fails
// its checksum.
void flipBytes(const std::string& path, std::size_t page) {
  const std::size_t pageSize = testing_support::pageSizeOf(readFile(path));
  ASSERT_GT(pageSize, 0u) << path;
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  const auto at = static_cast<std::streamoff>(page * pageSize + pageSize / 2);
  char bytes[16];
  file.seekg(at);
  ASSERT_TRUE(file.read(bytes, sizeof bytes));
  for (char& b : bytes) b = static_cast<char>(~b);
  file.seekp(at);
  ASSERT_TRUE(file.write(bytes, sizeof bytes));
}

// One failure, one dialog. Bytes flipped in a page of "agents" that holds
// dead agents only (the opening does not read it), a listing of every id,
// and four agents asked for behind it, each with Enter, all in one burst
// (so that no key can meet the dialog, however soon the listing meets the
// page): the listing's failure shows in one dialog that names the page and
// its first record; the four displays waiting behind it end without a
// dialog of their own, which the count of dialogs shown tells once every
// request has been answered, the dialog still up; the window shows the
// population closed, and the explorer ends with 1 naming the file.
// Of the leaf pages of the population's "agents" that hold dead agents
// alone, the one a listing from id 1 reads last, and its first record.
struct DeadLeaf {
  std::size_t page = 0;
  int32_t record = 0;
};
DeadLeaf deadLeafReadLast(const std::string& pop) {
  const MetaValues meta = metaValues(pop);
  DeadLeaf found;
  if (!meta.currentlyAlive || meta.currentlyAlive->empty()) return found;
  const std::set<int32_t> living(meta.currentlyAlive->begin(), meta.currentlyAlive->end());
  for (const auto& [leaf, ids] : agentLeaves(readFile(pop + "/agents"), *living.rbegin())) {
    const bool dead = std::none_of(ids.begin(), ids.end(), [&](int32_t id) { return living.count(id) > 0; });
    const int32_t lowest = *std::min_element(ids.begin(), ids.end());
    if (dead && lowest > 1 && lowest > found.record) found = DeadLeaf{leaf, lowest};
  }
  return found;
}

TEST_F(ExplorerEnding, OneFailureOneDialog) {
  Watchdog dog(std::chrono::seconds(300), killPrograms());
  TempDir tmp;
  const std::string pop = tmp / "pop";
  std::filesystem::copy(twelveGenerations(), pop);
  const auto [page, record] = deadLeafReadLast(pop);
  ASSERT_GT(page, 0u);
  ASSERT_NO_FATAL_FAILURE(flipBytes(pop + "/agents", page));
  const std::string failure = "DB->get agents: record " + std::to_string(record) + ": page " + std::to_string(page) +
                              " is damaged (checksum error): restore the file from a copy";
  const std::string dialog = "Error: DBError (DBFailure \"" + failure + "\")";

  start(pop);
  auto p = listingDone();
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  ASSERT_NO_FATAL_FAILURE(typeInto(*p, "idRangeLastEntry", "100000"));
  ASSERT_NO_FATAL_FAILURE(typeInto(*p, "idRangeFirstEntry", "1"));
  p = settled();
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  ASSERT_EQ(dialogsShown(*p), 0u);
  const std::size_t before = std::stoul((*p)["requests"]);
  const std::vector<std::string> keys = idKeys(5, {"3001", "3002", "3003", "3004"});
  ASSERT_NO_FATAL_FAILURE(inOneBurst([&] {
    click(*p, "idRangeGoButton");
    click(*p, "agentIdEntry");
    xdotool(keys);
  }));
  // Every request answered, the dialog still up: it is the only one.
  p = probeUntil([](Probe& p) { return p["settled"] == "1" && dialogsShown(p) > 0; }, 120s);
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  EXPECT_EQ(dialogsShown(*p), 1u) << lastProbe();
  EXPECT_EQ((*p)["dialog.0"], "Population explorer: Copy21W:" + pop + "|" + dialog);  // titled as the window
  EXPECT_EQ(dialogMessage((*p)["window.0"]), dialog);
  // The four displays were asked for before the listing met the page.
  EXPECT_EQ(std::stoul((*p)["requests"]), before + 5) << lastProbe();
  EXPECT_EQ((*p)["status"], "The population is closed after a database failure: restart the explorer");
  ChildProcess shot({KESTROVA_X_SCREENSHOT, KESTROVA_E2E_SCREENSHOT_DIR "/explorer-one-failure-one-dialog.png"},
                    Env{{"DISPLAY", display_}});
  EXPECT_EQ(shot.wait(20s), 0);
  p = answerDialog(dialog);
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  EXPECT_EQ(dialogsShown(*p), 1u);
  EXPECT_EQ((*p)["status"], "The population is closed after a database failure: restart the explorer");
  for (const char* w : {"stopButton", "idRangeGoButton", "agentIdEntry", "geneNumberEntry"})
    EXPECT_EQ((*p)["sensitive." + std::string(w)], "0") << w;
  // No agent was shown: the panel, the entry and the current agent say so.
  EXPECT_EQ((*p)["entry.agentIdEntry"], "");
  EXPECT_EQ((*p)["currentAgentId"], "");
  EXPECT_EQ((*p)["label.ratingLabel"], "");
  EXPECT_LT(std::stoul((*p)["rows"]), static_cast<std::size_t>(record));
  ChildProcess closed({KESTROVA_X_SCREENSHOT, KESTROVA_E2E_SCREENSHOT_DIR "/explorer-one-failure-closed.png"},
                      Env{{"DISPLAY", display_}});
  EXPECT_EQ(closed.wait(20s), 0);
  closeWindow();
  EXPECT_EQ(explorer_->wait(60s), 1) << explorer_->output();
  EXPECT_NE(explorer_->output().find(failure), std::string::npos) << explorer_->output();
}

// Damage in a file kept only as its ".bz2" copy, met while browsing after
// the opening (bytes flipped in a page of dead agents, which the look does
// not read): the failure names the archive as the population directory
// holds it, "agents.bz2", in the dialog and in the last words, never the
// copy the explorer decompressed into $TMPDIR (gone once it has ended).
TEST_F(ExplorerEnding, DamageInAnArchiveIsNamedByTheArchive) {
  Watchdog dog(std::chrono::seconds(300), killPrograms());
  TempDir tmp, temporary;
  moreEnv_["TMPDIR"] = temporary.path();
  const std::string pop = tmp / "pop";
  std::filesystem::copy(twelveGenerations(), pop);
  const auto [page, record] = deadLeafReadLast(pop);
  ASSERT_GT(page, 0u);
  ASSERT_NO_FATAL_FAILURE(flipBytes(pop + "/agents", page));
  const testing_support::CommandResult bzip2 = testing_support::runCommand("bzip2 '" + pop + "/agents'");
  ASSERT_EQ(bzip2.status, 0) << bzip2.output;
  const std::string failure = "DB->get agents.bz2: record " + std::to_string(record) + ": page " +
                              std::to_string(page) + " is damaged (checksum error): restore the file from a copy";

  start(pop);
  auto p = listingDone();
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  // The listing of that page's first agent alone.
  ASSERT_NO_FATAL_FAILURE(typeInto(*p, "idRangeLastEntry", std::to_string(record)));
  ASSERT_NO_FATAL_FAILURE(typeInto(*p, "idRangeFirstEntry", std::to_string(record)));
  p = clickRequest(*p, "idRangeGoButton");
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  p = answerDialog("Error: DBError (DBFailure \"" + failure + "\")");
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  closeWindow();
  EXPECT_EQ(explorer_->wait(60s), 1) << explorer_->output();
  EXPECT_NE(explorer_->output().find(failure), std::string::npos) << explorer_->output();
  EXPECT_EQ(explorer_->output().find("kestrova-unpacking"), std::string::npos) << explorer_->output();
  EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
}

// Errors wait for the save chooser, and the end loses none. Two gene
// numbers that the agent shown lacks, each with Enter, in one burst with the
// click that opens the chooser: both are refused at once, and their dialogs
// wait while the chooser is up (the count of dialogs shown stays at the
// chooser's). Closed, the chooser gives way to the first, titled as the
// window is; the second waits behind it. Asked to end then, the explorer
// writes the one never shown to standard error and ends in order.
TEST_F(ExplorerEnding, ErrorsWaitForTheSaveChooserAndTheEndWritesTheOneNotShown) {
  Watchdog dog(std::chrono::seconds(300), killPrograms());
  const std::string& pop = twelveGenerations();
  auto p = started(pop);
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  // An agent shown (the window knows its genes), its trace at step 0 with
  // the attachment button.
  p = traceOfFirstRow(*p);
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  ASSERT_EQ(dialogsShown(*p), 0u);
  const std::string lacks = "Error: InputError \"Agent " + (*p)["currentAgentId"] + " has no gene ";
  ASSERT_NO_FATAL_FAILURE(inOneBurst([&] {
    click(*p, "geneNumberEntry");
    xdotool(idKeys(5, {"99999", "99998"}));
    click(*p, "traceSenderTextView.child0");
  }));
  p = probeUntil([](Probe& p) { return starts(p["window.0"], "Save as GraphML|") && p["errorswaiting"] == "2"; });
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  EXPECT_EQ(dialogsShown(*p), 1u) << "an error dialog showed over the chooser";

  ASSERT_NO_FATAL_FAILURE(xdotool({"key", "Escape"}));
  p = probeUntil([](Probe& p) { return dialogsShown(p) == 2 && p["errorswaiting"] == "1"; });
  ASSERT_TRUE(p) << explorer_->output() << lastProbe();
  EXPECT_TRUE(starts((*p)["dialog.1"], "Population explorer: Copy21W:" + pop + "|" + lacks + "99999: "))
      << (*p)["dialog.1"];
  EXPECT_TRUE(starts((*p)["window.0"], "Population explorer: Copy21W:" + pop + "|" + lacks + "99999: "))
      << (*p)["window.0"];

  EXPECT_EQ(endWithin(End::Signal), 0) << explorer_->output();
  ASSERT_EQ(explorer_->wait(60s), 0) << explorer_->output();
  const std::string output = explorer_->output();
  EXPECT_NE(output.find(lacks + "99998: its genes are numbered 0 to "), std::string::npos) << output;
  EXPECT_EQ(output.find(lacks + "99999"), std::string::npos) << output;
}

// The window opens no larger than the screen's work area: Stop, the status
// bar and the gene history are on screen, and every pane is wide enough to
// read: the run on all task inputs and the gene history show some 35
// characters of their lines (the genome and the trace give up their width
// first), and "Required pattern" some 12. (Without a window manager the X
// server's screen is the area, unless a _NET_WORKAREA says less.)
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
  // Widths in pixels, for the default fonts: some 8 a character.
  for (const auto& [w, least] : {std::pair<const char*, int>{"outputListingTextView", 280},
                                 {"geneHistoryTextView", 260}, {"requiredPatternEntry", 110},
                                 {"genomeListingTextView", 350}, {"traceSenderTextView", 140},
                                 {"traceReceiverTextView", 140}}) {
    int wx = 0, wy = 0, ww = 0, wh = 0;
    ASSERT_EQ(std::sscanf((*p)["geometry." + std::string(w)].c_str(), "%d %d %d %d", &wx, &wy, &ww, &wh), 4) << w;
    EXPECT_GE(ww, least) << w;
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
