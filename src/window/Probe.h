#pragma once
// The test probe: a snapshot of what the window shows, written on request so
// that a test or a script driving the real program from outside can read it.
//
// Off by default. When the environment variable KESTROVA_PROBE names a file,
// a first snapshot is written as soon as the probe is installed (so a driver
// knows when SIGUSR1 is safe to send), and then every SIGUSR1 makes the GUI
// thread (in its main loop, never inside the signal handler) write one
// snapshot to that file: first into FILE.tmp, then renamed over FILE, so a
// reader sees a whole snapshot or none. The snapshot is taken at idle
// priority, after the pending layout and drawing: positions and texts are
// those on the screen. Lines are
// "name=value", values with "\" written as "\\" and line feeds as "\n":
//
//   title=<window title>          focus=<name of the focused object or "">
//   status=<top status-bar text>  rows=<row count>   sort=<column id> <asc|desc>
//   statusdepth=<messages on the status bar, all contexts>
//   grab=<name or class of the widget holding GTK's grab (an open popup
//       menu, a modal dialog), or "">
//   requests=<render requests the window has made so far>
//   settled=1|0 (1: every request the window made has been served to its
//       end and every reply of it applied; nothing waits to be sent or shown)
//   errorswaiting=<errors taken that wait for their dialog (behind another
//       dialog), the window's own not yet put among them>
//   currentAgentId=<the window's current agent, or "">
//   row.<k>=<id> <rating> <birth> <death>          (first 200 rows, view order)
//   label.<name>=...  entry.<name>=...  text.<name>=<first line of the view>
//   sensitive.<name>=0|1 (buttons, entries, labels, text views)
//   active.<name>=0|1 (check and radio buttons)
//   geometry.<name>=<x> <y> <width> <height>   (root-window coordinates of a
//       mapped widget; "geometry.agentsTreeView.row0" is the first row's
//       area, "geometry.<view>.child<k>" the k-th widget placed in a view)
//   childlabel.<view>.child<k>=<label of that widget, when it is a button>
//   window.<k>=<title>|<message text>|<x> <y> <w> <h>   (every other shown
//       top-level window: dialogs, file choosers)
//   window.<k>.focus=<name or class of its focused widget, or "">
//   window.<k>.entry=<text of that widget, when it is an entry>
//   dialogs=<dialogs shown since the probe was installed: error dialogs,
//       the save chooser, its overwrite question; each counts when it
//       shows, however soon it goes>
//   dialog.<k>=<title>|<message text>   (the k-th of them, the first 100)
//
// Without widgets (a failure shown before the window exists) a snapshot
// holds the grab, the windows and the dialogs alone.
//
// GUI thread only.

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "window/ExplorerWidgets.h"

namespace kestrova {

struct ProbeSource {
  const ExplorerWidgets* widgets = nullptr;
  // The first rows of the agents list in view order (at most `limit`), each
  // "id rating birth death".
  std::function<std::vector<std::string>(std::size_t limit)> rows;
  // How many render requests the window has made.
  std::function<std::size_t()> requests;
  // How many rows the list holds; the count of `rows` when not given.
  std::function<std::size_t()> rowCount;
  // The window's current agent (nothing: none); no line when not given.
  std::function<std::optional<int32_t>()> currentAgent;
  // Whether every request made has been served and its replies applied; no
  // line when not given.
  std::function<bool()> settled;
  // How many errors wait for their dialog; no line when not given.
  std::function<std::size_t()> errorsWaiting;
};

// The dialogs shown while a probe counted them: how many, and the first
// ones as "title|message".
struct ShownDialogs {
  std::size_t count = 0;
  std::vector<std::string> first;
};

// The snapshot text described above (without `shown`: no dialog lines).
std::string probeSnapshot(const ProbeSource& source, const ShownDialogs* shown = nullptr);

// Writes text to path through path + ".tmp" and a rename; throws an Error
// when either fails.
void writeProbeFile(const std::string& path, const std::string& text);

// While it lives, SIGUSR1 writes a snapshot of the source to the file named
// by KESTROVA_PROBE; does nothing when the variable is unset or empty.
class Probe {
 public:
  explicit Probe(ProbeSource source);
  ~Probe();
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  bool active() const { return sourceId_ != 0; }

 private:
  static gboolean onSignal(gpointer self);
  static gboolean onIdle(gpointer self);
  static gboolean onShow(GSignalInvocationHint*, guint, const GValue* params, gpointer self) noexcept;
  void writeSnapshot() noexcept;

  ProbeSource source_;
  std::string path_;
  guint sourceId_ = 0;
  guint idleId_ = 0;  // a snapshot asked for and not yet written
  gulong showHook_ = 0;
  ShownDialogs shown_;
};

}  // namespace kestrova
