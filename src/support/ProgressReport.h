#pragma once
// How far a long step has come, said now and then on standard error.
//
// A step that may run for minutes on a large population (founding it,
// rebuilding an index from "agents") makes a `ProgressReport` when it starts
// and offers it a line as it goes (`advance`, every agent say). The report
// says nothing during the step's first `kProgressQuiet`, so a step that ends
// quickly stays silent; after that it says at most one line every
// `kProgressEvery`. A line is made only when it is said: `advance` takes a
// callable that makes it ("Founding: 250,000 of 999,999 agents stored"), and
// otherwise costs one reading of the clock. Lines are logged at warning level
// (msgWarning, Logging.h): the level that reaches standard error.
//
// One report may serve a step of several phases (drawing, then storing):
// each line says its own phase, and the pace holds across them; a phase
// that cannot count its way is announced with `note`, once the step has
// shown itself long.
//
// Thread safety: a report belongs to the thread that advances it. The test
// clock (`ScopedProgressClock`) is process-wide: a test sets it while no
// report is advanced on another thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace kestrova {

using ProgressClock = std::chrono::steady_clock;

inline constexpr ProgressClock::duration kProgressQuiet = std::chrono::seconds(5);
inline constexpr ProgressClock::duration kProgressEvery = std::chrono::seconds(5);

// 32791 as "32,791": counts in progress lines and the explorer's status bar.
std::string groupedDigits(std::int64_t n);

class ProgressReport {
 public:
  // The step starts now.
  ProgressReport();

  // Says describe() when a line is due.
  template <class F>
    requires std::is_invocable_r_v<std::string, F>
  void advance(F&& describe) {
    if (due()) say(std::forward<F>(describe)());
  }

  // Says `line` at once when the report has said a line before (the step
  // runs long): a phase without a count of its own ("Founding: storing the
  // list of the 999,999 living agents").
  void note(const std::string& line);

 private:
  bool due();
  void say(const std::string& line);

  ProgressClock::time_point next_;
  bool spoken_ = false;
};

// Test support: while one exists, every report reads the time from `now`
// instead of the steady clock.
class ScopedProgressClock {
 public:
  explicit ScopedProgressClock(std::function<ProgressClock::time_point()> now);
  ~ScopedProgressClock();
  ScopedProgressClock(const ScopedProgressClock&) = delete;
  ScopedProgressClock& operator=(const ScopedProgressClock&) = delete;

 private:
  std::function<ProgressClock::time_point()> now_;
};

}  // namespace kestrova
