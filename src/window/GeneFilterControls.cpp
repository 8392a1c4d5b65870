#include "window/GeneFilterControls.h"

namespace kestrova {

GeneFilter buildGeneFilter(const GeneFilterControls& c, bool traceExists) {
  const GeneFilter activity = c.active ? GeneFilter::GeneActive() : GeneFilter::GFConst(true);
  const GeneFilter interest = c.interesting ? GeneFilter::GeneInteresting() : GeneFilter::GFConst(true);
  GeneFilter patternPart = activity;
  if (c.pattern) {
    const int32_t p = *c.pattern;
    const GeneFilter no = GeneFilter::GFConst(false);
    patternPart = GeneFilter::GFOr(
        GeneFilter::GFOr(c.matchSwitchPattern ? GeneFilter::SwitchPatternIs(p) : no,
                         c.matchPatternToActivate ? GeneFilter::PatternToActivateIs(p) : no),
        c.matchPatternToInhibit ? GeneFilter::PatternToInhibitIs(p) : no);
  }
  if (!traceExists) return patternPart;
  return GeneFilter::GFAnd(GeneFilter::GFAnd(activity, interest), patternPart);
}

}  // namespace kestrova
