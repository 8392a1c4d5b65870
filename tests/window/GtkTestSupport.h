#pragma once
// GTK for the window's tests: GTK set up once in test mode (shared with the
// renderers' GTK tests, render/gtk/GtkTestSupport.h), the real window
// description, and a main-loop pump with a deadline.

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "TestSupport.h"
#include "render/gtk/GtkTestSupport.h"

namespace kestrova::windowtest {

// GTK in test mode, once (render/gtk/GtkTestSupport.h: criticals abort,
// HOME and the XDG directories point to a scratch directory).
inline void ensureGtk() {
  if (!testsupport::initGtkForTests()) GTEST_FAIL() << "no X display";
}

using testsupport::sourceDir;

inline std::string viewerUiPath() { return sourceDir() + "/GUI/Viewer.ui"; }

inline std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the main loop until `done` holds or the deadline passes; the result
// says which.
inline bool pumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (gtk_events_pending())
      gtk_main_iteration_do(FALSE);
    else
      g_usleep(1000);
  }
  return true;
}

// Lets everything that is pending run (drawing, mapping, idle handlers).
using testsupport::pumpEvents;

}  // namespace kestrova::windowtest
