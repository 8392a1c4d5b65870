#pragma once
// The gene filter that the window's filter controls describe.
//
// Parts, each a GeneFilter:
//   activity  GeneActive when "active" is chosen, else GFConst True
//   interest  GeneInteresting when "interesting" is chosen, else GFConst True
//   match     GFOr (GFOr switch activate) inhibit, where each test is
//             SwitchPatternIs / PatternToActivateIs / PatternToInhibitIs with
//             the pattern number when its check button is on, else
//             GFConst False
//   pattern   match when the pattern entry holds a number, else activity
// The filter is the pattern part alone while no trace exists, and
// GFAnd (GFAnd activity interest) pattern while one does. "All genes" is the
// state in which neither "active" nor "interesting" is chosen.
//
// `setGeneFilter` reads the controls (GUI thread), sends SetGeneFilter and
// has the genome listing made again under it: the trace is rebuilt when one
// exists, else the agent of agentIdEntry is displayed. The outbox keeps the
// order, so the render server has the new filter before the follow-up
// request. `clearGeneFilter` empties the pattern entry first. Changing a
// control alone sends nothing.
//
// `buildGeneFilter` is a pure function; the rest runs on the GUI thread.

#include <cstdint>
#include <optional>

#include "render/GeneFilter.h"

namespace kestrova {

struct GeneFilterControls {
  bool active = false;       // activeRadioButton
  bool interesting = false;  // interestingRadioButton
  bool matchSwitchPattern = false;
  bool matchPatternToActivate = false;
  bool matchPatternToInhibit = false;
  std::optional<int32_t> pattern;  // the number requiredPatternEntry holds
};

GeneFilter buildGeneFilter(const GeneFilterControls& controls, bool traceExists);

struct Components;
void setGeneFilter(Components& c);
void clearGeneFilter(Components& c);

}  // namespace kestrova
