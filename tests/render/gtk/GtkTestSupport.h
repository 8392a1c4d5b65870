#pragma once
// Helpers of the GTK tests (programs made with the XVFB option of
// kestrova_tests, which run on a private Xvfb server): GTK set up once in
// test mode, a pump for pending events, and a script that drives modal
// dialogs from a timeout while the code under test sits in gtk_dialog_run.
// Header-only; GUI thread only. Every GUI test also holds a
// kestrova::testsupport::Watchdog, so a dialog nobody answers ends the
// program instead of hanging it.

#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kestrova::testsupport {

// Initialises GTK once for the whole program, in test mode: warnings and
// criticals of GLib and GTK abort the program. The user's directories
// (HOME and the XDG ones, where a file chooser records recent files) point
// to a fresh directory that is removed at exit, so tests never touch the
// real home. False without an X display.
inline bool initGtkForTests() {
  static const bool ok = [] {
    static char name[] = "gtk-tests";
    static char* args[] = {name, nullptr};
    int argc = 1;
    char** argv = args;
    if (std::getenv("DISPLAY") == nullptr) return false;
    static std::string home = "/tmp/kestrova-gtk-home-XXXXXX";
    if (::mkdtemp(home.data()) == nullptr) return false;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(home, ec);
    });
    for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
      ::setenv(var, home.c_str(), 1);
    gtk_test_init(&argc, &argv, nullptr);
    return true;
  }();
  return ok;
}

// Runs the main loop until nothing is pending.
inline void pumpEvents() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// The most recently listed visible toplevel window of the type, or null.
inline GtkWidget* visibleToplevel(GType type) {
  GtkWidget* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l != nullptr; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    if (G_TYPE_CHECK_INSTANCE_TYPE(w, type) && gtk_widget_get_visible(w)) found = w;
  }
  g_list_free(all);
  return found;
}

// A script of steps run one after another from a 10 ms timeout on the main
// loop, which keeps running inside gtk_dialog_run. Each step is polled until
// it returns true (say, once the dialog it answers is shown); then the next
// step is polled. The timeout is removed when the script is destroyed.
class DialogScript {
 public:
  using Step = std::function<bool()>;

  explicit DialogScript(std::vector<Step> steps) : steps_(std::move(steps)) {
    source_ = g_timeout_add(10, &DialogScript::tick, this);
  }
  DialogScript(const DialogScript&) = delete;
  DialogScript& operator=(const DialogScript&) = delete;
  ~DialogScript() {
    if (source_ != 0) g_source_remove(source_);
  }

  bool finished() const { return next_ == steps_.size(); }

 private:
  static gboolean tick(gpointer self) {
    auto* s = static_cast<DialogScript*>(self);
    if (s->next_ < s->steps_.size() && s->steps_[s->next_]()) ++s->next_;
    if (s->finished()) {
      s->source_ = 0;
      return FALSE;
    }
    return TRUE;
  }

  std::vector<Step> steps_;
  std::size_t next_ = 0;
  guint source_ = 0;
};

}  // namespace kestrova::testsupport
