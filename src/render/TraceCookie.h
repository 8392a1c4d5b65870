#pragma once
// A built execution trace, as the window keeps and browses it.
//
// `snapshots` holds the colony's state at every time step from 0 to
// `lastTimeStep`, element t the state of step t; `lastTimeStep` is the step
// at which the run emitted the stop symbol, or else the step limit. A cookie
// always holds exactly lastTimeStep + 1 snapshots (checked when it is made),
// so every step from 0 to `lastTimeStep` names a snapshot and browsing never
// indexes outside. The empty trace, lastTimeStep -1 and no snapshot, is a
// cookie too: it has no step at all, so whoever browses one tests for that
// before asking for a snapshot.
//
// An immutable value: copies share one snapshot array, and the colonies in
// it hold frozen machines that nobody changes. Built complete on the render
// server's thread, then read by the GUI thread; safe to read from any number
// of threads at once.
//
// Text form: «TraceCookie {snapshots = array (0,n) [(0,Colony {...}),...],
// lastTimeStep = n}», wrapped at precedence 11; the empty trace is
// «TraceCookie {snapshots = array (0,-1) [], lastTimeStep = -1}». The
// colonies show their machines' addresses, so the text differs from run to
// run.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/Colony.h"

namespace kestrova {

class TraceCookie {
 public:
  // Fails, naming `TraceCookie`, unless there are exactly lastTimeStep + 1
  // snapshots (so lastTimeStep >= -1).
  TraceCookie(std::vector<FrozenColony> snapshots, int32_t lastTimeStep);

  // Index bounds 0 .. lastTimeStep.
  const std::vector<FrozenColony>& snapshots() const { return *snapshots_; }
  int32_t lastTimeStep() const { return lastTimeStep_; }
  // The snapshot of time step t; a step outside 0 .. lastTimeStep fails
  // naming the step and the bounds.
  const FrozenColony& snapshot(int32_t t) const;

 private:
  std::shared_ptr<const std::vector<FrozenColony>> snapshots_;
  int32_t lastTimeStep_;
};

void showsPrec(int d, const TraceCookie& trace, std::string& out);

}  // namespace kestrova
