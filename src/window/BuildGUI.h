#pragma once
// Building the explorer window.
//
// `buildGUI` loads the window description, looks its 44 objects up (class
// checked), installs the text tags on the five buffers, builds the agents
// list, sets the title "Population explorer: " + title text, connects the
// twenty handlers, makes the trace moves insensitive, requests all living
// agents and shows the window, at most as large as the screen's work area
// (WindowFit.h). A description that cannot be read, or an
// object missing or of another class, throws an Error naming it before any
// tag, handler or request.
//
// GUI thread only, after GTK is initialised. The probe (Probe.h) is
// installed too when KESTROVA_PROBE asks for it.

#include <memory>
#include <string>

#include "window/Components.h"

namespace kestrova {

std::unique_ptr<Components> buildGUI(const BitPatternProblem& problem, const std::string& uiDescriptionPath,
                                     const std::string& titleText, RenderConnection rCnx);

}  // namespace kestrova
