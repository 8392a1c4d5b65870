/*
 * Reads the toggles and the pattern entry into a plain record, turns that record into a filter
 * expression, and sends it ahead of the request that remakes the listing. Clearing takes the same
 * path once the entry is emptied.
 */
#include "window/GeneFilterControls.h"

#include "window/Components.h"
#include "window/RequestSenders.h"
#include "window/TraceControls.h"

namespace kestrova {

GeneFilter buildGeneFilter(const GeneFilterControls& c, bool traceExists) {
  const GeneFilter activity = c.active ? GeneFilter::GeneActive() : GeneFilter::GFConst(true);
  const GeneFilter interest = c.interesting ? GeneFilter::GeneInteresting() : GeneFilter::GFConst(true);
  GeneFilter patternPart = activity;
  // A number replaces activity here instead of narrowing it. With 5 in the entry and the switch
  // button alone on, the part is GFOr(GFOr(SwitchPatternIs(5), False), False); with no button on,
  // three Falses remain.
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

namespace {
bool isActive(GtkWidget* toggle) { return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle)) != 0; }
}  // namespace

void setGeneFilter(Components& c) {
  GeneFilterControls controls;
  controls.active = isActive(GTK_WIDGET(c.activeRadioButton));
  controls.interesting = isActive(GTK_WIDGET(c.interestingRadioButton));
  controls.matchSwitchPattern = isActive(GTK_WIDGET(c.matchSwitchPatternCheckButton));
  controls.matchPatternToActivate = isActive(GTK_WIDGET(c.matchPUpCheckButton));
  controls.matchPatternToInhibit = isActive(GTK_WIDGET(c.matchPDownCheckButton));
  controls.pattern = readNumberFromEntry(c.requiredPatternEntry);
  // Read once, so the filter's shape and the follow-up request agree on whether a trace exists.
  const bool traceExists = c.colonyTraceCookie.has_value();
  sendRenderRequest(c, SetGeneFilter{buildGeneFilter(controls, traceExists)});
  if (traceExists)
    refreshTrace(c);
  else
    requestAgent(c, readAgentId(c));
}

void clearGeneFilter(Components& c) {
  // The text must go first, because setGeneFilter reads the entry; the buttons keep their state.
  gtk_entry_set_text(c.requiredPatternEntry, "");
  setGeneFilter(c);
}

}  // namespace kestrova
