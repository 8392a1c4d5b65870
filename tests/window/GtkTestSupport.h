#pragma once
// GTK for the window's tests: one gtk_test_init per program (GTK and GLib
// criticals and warnings then abort the test), the real window description,
// and a main-loop pump with a deadline.

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace kestrova::windowtest {

inline void ensureGtk() {
  static const bool initialised = [] {
    static char name[] = "window_tests";
    static char* args[] = {name, nullptr};
    int argc = 1;
    char** argv = args;
    gtk_test_init(&argc, &argv, nullptr);
    return true;
  }();
  (void)initialised;
}

inline std::string sourceDir() {
  const char* dir = std::getenv("KESTROVA_SOURCE_DIR");
  return dir != nullptr ? dir : KESTROVA_TEST_SOURCE_DIR;
}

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
inline void pumpPending() {
  for (int i = 0; i < 1000 && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
}

}  // namespace kestrova::windowtest
