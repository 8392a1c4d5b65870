#pragma once
// The real bin/explorer as a researcher meets it, for the program tests:
// populations made by the builder, the explorer's environment, and
// `ExplorerSession`, a fixture that starts the explorer on an X server of the
// test's own, drives it through xdotool at the places its probe reports and
// closes it as a window manager does. Every wait has a deadline.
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
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "GtkTestSupport.h"
#include "TestSupport.h"
#include "database/PopulationTestUtil.h"
#include "database/TempDir.h"

namespace kestrova::explorertest {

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

inline const std::string kExplorer = KESTROVA_EXPLORER;

// How long a test waits for the explorer to end once asked. The explorer
// holds its own deadlines (its servers get KESTROVA_END_WAIT_MS, and one
// that is late ends the program with status 1 and a line naming it), so the
// status and the lines say whether the end kept them; this bound only sees
// that the program returns. It leaves room beyond the two seconds the end
// takes at most for a loaded scheduler and for the sanitizers' work at exit
// (the leak check reads the whole heap), stretched as the watchdog is.
inline std::chrono::milliseconds endLimit() { return std::chrono::milliseconds(10000 * Watchdog::scale()); }

// Environment of every explorer the tests start: GTK's leak suppressions,
// no inherited probe, and the time the end gives the servers stretched as
// the tests' deadlines are (a test that demands a clean end must not fail
// on a slow build or a loaded machine). Under ThreadSanitizer, accesses
// that GLib's own code makes are not checked: GIO hands the file chooser's
// work to threads of its own through locks built on futexes, which
// ThreadSanitizer cannot see in an uninstrumented library.
inline Env explorerEnv(Env more) {
  more.emplace("LSAN_OPTIONS", "suppressions=" + windowtest::sourceDir() + "/tests/lsan-gtk.supp print_suppressions=0");
  more.emplace("ASAN_OPTIONS", "fast_unwind_on_malloc=0");
  more.emplace("KESTROVA_END_WAIT_MS", std::to_string(1200 * Watchdog::scale()));
  if (const char* tsan = std::getenv("TSAN_OPTIONS"))
    more.emplace("TSAN_OPTIONS", std::string(tsan) + " ignore_noninstrumented_modules=1");
  more.emplace("KESTROVA_PROBE", std::nullopt);
  return more;
}

// Builds a Copy21W population (seed 1) in DIR/pop with the builder program
// the researcher uses; yields its directory. The builder runs with the
// sanitizer's default options: the slow, full stacks on every allocation
// that the explorer's leak reports want would make it several times slower.
inline std::string buildIn(const TempDir& dir, int32_t generations, std::optional<int32_t> founders) {
  const std::string path = dir / "pop";
  std::vector<std::string> argv{KESTROVA_BUILD_POPULATION, path, "Copy21W", "--generations",
                                std::to_string(generations), "--seed", "1"};
  if (founders) argv.insert(argv.end(), {"--founders", std::to_string(*founders)});
  ChildProcess builder(argv, Env{{"ASAN_OPTIONS", std::nullopt}});
  const std::optional<int> status = builder.wait(std::chrono::seconds(300 * Watchdog::scale()));
  EXPECT_EQ(status, 0) << builder.output();
  return path;
}

// A population of 20 founders and two generations, built once.
inline const std::string& builderPopulation() {
  static TempDir dir;
  static const std::string path = buildIn(dir, 2, 20);
  return path;
}

// A population of the usual 500 founders and 12 generations (some 4,100
// agents stored, ids up to about 6,500), built once.
inline const std::string& twelveGenerations() {
  static TempDir dir;
  static const std::string path = buildIn(dir, 12, std::nullopt);
  return path;
}

// A population of the usual 500 founders and 100 generations (some 30,500
// agents stored), built once: its listings take seconds on any build.
inline const std::string& hundredGenerations() {
  static TempDir dir;
  static const std::string path = buildIn(dir, 100, std::nullopt);
  return path;
}

// "32791" as the status bar writes it: "32,791".
inline std::string grouped(const std::string& digits) {
  std::string text;
  for (std::size_t k = 0; k < digits.size(); ++k) {
    if (k > 0 && (digits.size() - k) % 3 == 0) text += ',';
    text += digits[k];
  }
  return text;
}

inline bool starts(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// The first line of the text that holds digits alone.
inline std::string displayNumber(const std::string& text) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos && !in.eof()) return line;
  return "";
}

class ExplorerSession : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", screen_, "-nolisten", "tcp",
                                 "-noreset"},
        Env{});
    // Xvfb writes the display number as a line of its own on -displayfd;
    // its messages share the pipe. Without -noreset the server resets each
    // time its last client leaves, and drops a client connecting meanwhile:
    // an xdotool search ending just as the explorer connects would leave
    // the explorer without its display.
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
    Env env = moreEnv_;
    env.merge(Env{{"DISPLAY", display_},
                  {"KESTROVA_PROBE", probeFile_},
                  {"HOME", dir_.path()},
                  {"XDG_DATA_HOME", dir_.path()},
                  {"XDG_CONFIG_HOME", dir_.path()},
                  {"XDG_CACHE_HOME", dir_.path()}});
    explorer_ = std::make_unique<ChildProcess>(std::vector<std::string>{program, population}, explorerEnv(env));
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
  // Whether the snapshot gives the widget a place of its own on screen: a
  // widget made but not yet laid out (on a busy machine, a button that has
  // just come into a text view) has GTK's first allocation, one pixel.
  static bool laidOut(const Probe& p, const std::string& widget) {
    const auto it = p.find("geometry." + widget);
    int x = 0, y = 0, w = 0, h = 0;
    return it != p.end() && std::sscanf(it->second.c_str(), "%d %d %d %d", &x, &y, &w, &h) == 4 && w > 1 && h > 1;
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
  // Clicks a widget until the state it causes shows: a click sent before
  // the widget is where the probe said, or before GTK takes it, is lost, so
  // it is sent again (at the place a fresh snapshot gives) when `done` has
  // not come within a few seconds. The snapshot once it has.
  std::optional<Probe> clickUntil(const Probe& p, const std::string& widget, const std::function<bool(Probe&)>& done,
                                  int tries = 4) {
    Probe at = p;
    for (int k = 0; k < tries; ++k) {
      click(at, widget);
      if (::testing::Test::HasFatalFailure()) return std::nullopt;
      if (auto q = probeUntil(done, std::chrono::seconds(5 * Watchdog::scale()))) return q;
      auto fresh = probeUntil([&](Probe& q) { return laidOut(q, widget); });
      if (!fresh) return std::nullopt;
      if (done(*fresh)) return fresh;
      at = *fresh;
    }
    return std::nullopt;
  }
  // Waits until every request the window made has been served and its
  // replies shown (the probe's "settled"): the state to take a baseline in.
  std::optional<Probe> settled(std::chrono::seconds limit = 60s) {
    return probeUntil([](Probe& p) { return p["settled"] == "1"; }, limit);
  }
  // Clicks a button that sends a render request; the snapshot once the
  // window has made it.
  std::optional<Probe> clickRequest(const Probe& p, const std::string& button) {
    const std::size_t before = std::stoul(p.at("requests"));
    click(p, button);
    return probeUntil([&](Probe& q) { return std::stoul(q["requests"]) > before; });
  }

  // How many dialogs the explorer has shown (each counts as it shows, also
  // one gone before any snapshot saw it).
  static std::size_t dialogsShown(Probe& p) { return std::stoul(p["dialogs"]); }
  // Waits for the error dialog whose text holds `text`, answers OK and
  // waits until it has gone; the snapshot then. The Return goes to a
  // dialog the probe shows; that no other dialog came meanwhile (one the
  // Return might have closed unseen) the count of dialogs tells.
  std::optional<Probe> answerDialog(const std::string& text) {
    auto p = probeUntil([&](Probe& p) { return p["window.0"].find(text) != std::string::npos; });
    if (!p) return p;
    const std::size_t shown = dialogsShown(*p);
    xdotool({"key", "Return"});
    p = probeUntil([](Probe& p) { return !p.count("window.0"); });
    if (p) {
      EXPECT_EQ(dialogsShown(*p), shown) << "a dialog came with the one answered";
    }
    return p;
  }
  // Sends clicks and keys (`send`, through xdotool) while the explorer is
  // stopped, then lets it go on: the window meets them all at once, as it
  // meets what a user does ahead of a busy window. X events come before the
  // reply poll, which runs at idle priority, so the window handles every
  // one of them before it applies any reply: none of them can meet a dialog
  // that a reply brings, however fast the listing they start.
  void inOneBurst(const std::function<void()>& send) {
    const pid_t pid = explorer_->pid();
    ::kill(pid, SIGSTOP);
    struct Resume {
      pid_t pid;
      ~Resume() { ::kill(pid, SIGCONT); }
    } resume{pid};
    ASSERT_TRUE(pollUntil([&] { return stopped(pid); }, 20s)) << "the explorer did not stop";
    send();
    // Each xdotool has ended, and its connection's close waited until the
    // X server had handled every request: the events are on their way.
  }
  // Whether the process is stopped by a signal (/proc/PID/stat: the state
  // after the name in parentheses).
  static bool stopped(pid_t pid) {
    const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
  }
  // Shows the agent of the list's first row and builds its trace on [1,0];
  // the snapshot once every request is served and the trace's step 0 shows
  // the attachment button ("Save as GraphML"), nothing when that did not
  // come.
  std::optional<Probe> traceOfFirstRow(const Probe& p) {
    click(p, "agentsTreeView.row0");
    if (::testing::Test::HasFatalFailure()) return std::nullopt;
    xdotool({"key", "Return"});
    if (::testing::Test::HasFatalFailure()) return std::nullopt;
    auto q = probeUntil([](Probe& q) { return !q["label.ratingLabel"].empty() && q["settled"] == "1"; });
    if (!q) return q;
    typeInto(*q, "traceInputsEntry", "[1,0]");
    if (::testing::Test::HasFatalFailure()) return std::nullopt;
    return probeUntil([](Probe& q) {
      return q["childlabel.traceSenderTextView.child0"] == "Save as GraphML" &&
             laidOut(q, "traceSenderTextView.child0") && q["settled"] == "1";
    });
  }
  // Whether the process has a handler of its own for the signal
  // (/proc/PID/status: the mask of caught signals, in hexadecimal).
  static bool catches(pid_t pid, int signal) {
    std::istringstream status(readText("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
      if (starts(line, "SigCgt:")) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0;
    return false;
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
  // xdotool's arguments that type each of `ids` into the focused entry in
  // place of what it holds, each with Enter, `delayMs` between keys.
  static std::vector<std::string> idKeys(int delayMs, const std::vector<std::string>& ids) {
    std::vector<std::string> keys{"key", "--delay", std::to_string(delayMs)};
    for (const std::string& id : ids) {
      keys.insert(keys.end(), {"ctrl+a", "BackSpace"});
      for (char digit : id) keys.push_back(std::string(1, digit));
      keys.push_back("Return");
    }
    return keys;
  }

  // The X id of the explorer's main window (not of its dialogs), once it
  // is shown; "" when none came within 20 s.
  std::string mainWindowId(pid_t pid) { return windowId(pid, "^Population explorer: .*:"); }

  // The id of a visible window of the program `pid` whose name matches
  // `name` (a regular expression), once there is one; empty after 20 s.
  std::string windowId(pid_t pid, const std::string& name) {
    std::string id;
    pollUntil(
        [&] {
          // --all: the window of that program and that name (xdotool's
          // default takes a window that meets either).
          ChildProcess find({"/usr/bin/xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid),
                             "--name", name},
                            Env{{"DISPLAY", display_}});
          if (find.wait(20s) != 0) return false;
          std::istringstream ids(find.output());
          return static_cast<bool>(std::getline(ids, id));
        },
        20s);
    return id;
  }

  // More of the explorer's environment (TMPDIR, say), for the test to set.
  Env moreEnv_;
  // The X server's screen (set before SetUp to try another).
  std::string screen_ = "1280x1024x24";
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

}  // namespace kestrova::explorertest
