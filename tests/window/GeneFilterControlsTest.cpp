/*
 * Runs a table of control settings through `buildGeneFilter` and compares the printed filter tree.
 * A set pattern decides the untraced filter alone; with a trace, the active and interesting terms
 * are put in front of it.
 */
#include "window/GeneFilterControls.h"

#include <gtest/gtest.h>

#include <string>

#include "support/Show.h"

namespace kestrova {
namespace {

TEST(BuildGeneFilter, TheControlsTables) {
  GeneFilterControls all;
  GeneFilterControls active;
  active.active = true;
  GeneFilterControls interesting;
  interesting.interesting = true;
  GeneFilterControls up12;
  up12.matchPatternToActivate = true;
  up12.pattern = 12;
  // With a pattern set and no trace, `active` adds nothing: this case expects the same text as
  // `up12`.
  GeneFilterControls up12Active = up12;
  up12Active.active = true;
  GeneFilterControls every3;
  every3.matchSwitchPattern = every3.matchPatternToActivate = every3.matchPatternToInhibit = true;
  every3.interesting = true;
  every3.pattern = 3;
  // A pattern without a match box gives three `GFConst False` terms joined by or, so no gene
  // passes; without the pattern, the default controls give `GFConst True`.
  GeneFilterControls noChecks;
  noChecks.pattern = 7;
  const struct {
    GeneFilterControls controls;
    bool trace;
    std::string filter;
  } cases[] = {
      {all, false, "GFConst True"},
      {active, false, "GeneActive"},
      {interesting, false, "GFConst True"},
      {active, true, "GFAnd (GFAnd GeneActive (GFConst True)) GeneActive"},
      {up12, false, "GFOr (GFOr (GFConst False) (PatternToActivateIs 12)) (GFConst False)"},
      {up12Active, false, "GFOr (GFOr (GFConst False) (PatternToActivateIs 12)) (GFConst False)"},
      {interesting, true, "GFAnd (GFAnd (GFConst True) GeneInteresting) (GFConst True)"},
      {every3, true,
       "GFAnd (GFAnd (GFConst True) GeneInteresting) (GFOr (GFOr (SwitchPatternIs 3) (PatternToActivateIs 3)) "
       "(PatternToInhibitIs 3))"},
      {noChecks, false, "GFOr (GFOr (GFConst False) (GFConst False)) (GFConst False)"},
  };
  for (const auto& c : cases) EXPECT_EQ(show(buildGeneFilter(c.controls, c.trace)), c.filter);
}

}  // namespace
}  // namespace kestrova
