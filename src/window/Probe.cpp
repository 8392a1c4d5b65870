/*
 * Turns the state of the window into lines of text and writes them to a file on request. A signal
 * queues one idle callback; that callback takes the GDK lock and calls writeSnapshot, which hands
 * the text from probeSnapshot to writeProbeFile. probeSnapshot walks the object table and lets the
 * describe overload for each class append to one shared string. Separately, an emission hook
 * gathers dialogs in shown_, which the next snapshot reports. GLib holds a bare pointer to the
 * probe for these callbacks, so the destructor has to take them out.
 */
#include "window/Probe.h"

#include <glib-unix.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

#include "support/Logging.h"

namespace kestrova {

namespace {

constexpr std::size_t kMaxRows = 200;
constexpr std::size_t kMaxDialogs = 100;

// The backslash is escaped as well as the line feed, so a reader can undo it: a line feed becomes
// \n, while a backslash followed by the letter n becomes \\n.
std::string escaped(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

void line(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += '=';
  out += escaped(value);
  out += '\n';
}

// GTK returns null for a title or label that is not set, and a std::string must not be built from
// null.
std::string text(const char* s) { return s != nullptr ? s : ""; }

std::optional<GdkRectangle> rootGeometry(GtkWidget* w) {
  if (!gtk_widget_get_mapped(w)) return std::nullopt;
  GdkWindow* window = gtk_widget_get_window(w);
  if (window == nullptr) return std::nullopt;
  GtkAllocation a;
  gtk_widget_get_allocation(w, &a);
  gint x = 0, y = 0;
  gdk_window_get_origin(window, &x, &y);
  // A widget without a GDK window of its own reports its parent's window, so its allocation is an
  // offset inside that window: origin 100 50 and allocation 10 20 give 110 70. For a widget with
  // its own window the origin is already the widget's corner.
  if (!gtk_widget_get_has_window(w)) {
    x += a.x;
    y += a.y;
  }
  return GdkRectangle{x, y, a.width, a.height};
}

std::string rectText(const GdkRectangle& r) {
  return std::to_string(r.x) + " " + std::to_string(r.y) + " " + std::to_string(r.width) + " " +
         std::to_string(r.height);
}

// A widget that is not mapped gets no geometry line at all, so a reader must take a missing line
// as "not on the screen".
void geometry(std::string& out, const std::string& name, GtkWidget* w) {
  if (const auto r = rootGeometry(w)) line(out, "geometry." + name, rectText(*r));
}

void widgetState(std::string& out, const std::string& name, GtkWidget* w) {
  line(out, "sensitive." + name, gtk_widget_is_sensitive(w) ? "1" : "0");
  geometry(out, name, w);
}

void describe(std::string& out, const std::string& name, GtkWindow* w) {
  widgetState(out, name, GTK_WIDGET(w));
}

void describe(std::string& out, const std::string&, GtkStatusbar* s) {
  std::string top;
  GtkWidget* area = gtk_statusbar_get_message_area(s);
  GList* children = gtk_container_get_children(GTK_CONTAINER(area));
  for (GList* c = children; c != nullptr; c = c->next)
    if (GTK_IS_LABEL(c->data)) {
      top = text(gtk_label_get_text(GTK_LABEL(c->data)));
      break;
    }
  // This frees the list cells alone; the children still belong to the container.
  g_list_free(children);
  line(out, "status", top);
  // How many messages the status bar holds, in all contexts.
  line(out, "statusdepth", std::to_string(g_slist_length(s->messages)));
}

void describe(std::string& out, const std::string& name, GtkButton* b) {
  line(out, "label." + name, text(gtk_button_get_label(b)));
  if (GTK_IS_TOGGLE_BUTTON(b))
    line(out, "active." + name, gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(b)) ? "1" : "0");
  widgetState(out, name, GTK_WIDGET(b));
}
// To C++ the GTK structs are unrelated types, so check and radio buttons need these forwarding
// overloads. The GtkButton overload tests for a toggle at run time and adds the active line.
void describe(std::string& out, const std::string& name, GtkCheckButton* b) { describe(out, name, GTK_BUTTON(b)); }
void describe(std::string& out, const std::string& name, GtkRadioButton* b) { describe(out, name, GTK_BUTTON(b)); }

void describe(std::string& out, const std::string& name, GtkLabel* l) {
  line(out, "label." + name, text(gtk_label_get_label(l)));
  widgetState(out, name, GTK_WIDGET(l));
}

void describe(std::string& out, const std::string& name, GtkEntry* e) {
  line(out, "entry." + name, text(gtk_entry_get_text(e)));
  widgetState(out, name, GTK_WIDGET(e));
}

// The object table holds text buffers too, so the overload must exist for the macro to compile.
// Their text is reported through the text views.
void describe(std::string&, const std::string&, GtkTextBuffer*) {}

void describe(std::string& out, const std::string& name, GtkTextView* v) {
  GtkTextBuffer* b = gtk_text_view_get_buffer(v);
  GtkTextIter start, end;
  gtk_text_buffer_get_iter_at_line(b, &start, 0);
  end = start;
  // From a position already at a line end, forward_to_line_end moves on to the end of the next
  // line. Without this test an empty first line would be reported together with the second.
  if (!gtk_text_iter_ends_line(&end)) gtk_text_iter_forward_to_line_end(&end);
  gchar* first = gtk_text_buffer_get_text(b, &start, &end, FALSE);
  line(out, "text." + name, text(first));
  g_free(first);
  // GTK counts one line even in an empty buffer, so the character count decides when to report 0.
  line(out, "lines." + name, std::to_string(gtk_text_buffer_get_char_count(b) == 0 ? 0 : gtk_text_buffer_get_line_count(b)));
  widgetState(out, name, GTK_WIDGET(v));
  GList* children = gtk_container_get_children(GTK_CONTAINER(v));
  int k = 0;
  // k advances for every child, button or not, so childlabel and geometry lines with the same
  // number mean the same widget.
  for (GList* c = children; c != nullptr; c = c->next, ++k) {
    const std::string child = name + ".child" + std::to_string(k);
    if (GTK_IS_BUTTON(c->data)) line(out, "childlabel." + child, text(gtk_button_get_label(GTK_BUTTON(c->data))));
    geometry(out, child, GTK_WIDGET(c->data));
  }
  g_list_free(children);
}

void describe(std::string& out, const std::string& name, GtkTreeView* v) {
  GtkTreeModel* model = gtk_tree_view_get_model(v);
  if (model != nullptr && GTK_IS_TREE_SORTABLE(model)) {
    gint column = 0;
    GtkSortType order = GTK_SORT_ASCENDING;
    // The call returns false while the model has no real sort column (unsorted or default order),
    // and then no sort line is written.
    if (gtk_tree_sortable_get_sort_column_id(GTK_TREE_SORTABLE(model), &column, &order))
      line(out, "sort", std::to_string(column) + (order == GTK_SORT_ASCENDING ? " asc" : " desc"));
  }
  geometry(out, name, GTK_WIDGET(v));
  GdkWindow* bin = gtk_tree_view_get_bin_window(v);
  // The first path needs a row to point at, and the bin window is there only once the tree view is
  // realized.
  if (model != nullptr && bin != nullptr && gtk_widget_get_mapped(GTK_WIDGET(v)) &&
      gtk_tree_model_iter_n_children(model, nullptr) > 0) {
    GtkTreePath* path = gtk_tree_path_new_first();
    GdkRectangle cell;
    gtk_tree_view_get_cell_area(v, path, nullptr, &cell);
    gtk_tree_path_free(path);
    gint x = 0, y = 0;
    gdk_window_get_origin(bin, &x, &y);
    // With a null column the cell area has neither x nor width, so both come from the bin window.
    // The cell's y is relative to that window and is added to its origin.
    line(out, "geometry." + name + ".row0",
         rectText(GdkRectangle{x, y + cell.y, gdk_window_get_width(bin), cell.height}));
  }
}

std::string objectName(GtkWidget* w) {
  if (w == nullptr) return "";
  // The name given in the window description is preferred; a widget without one is reported by its
  // class name.
  const char* name = gtk_buildable_get_name(GTK_BUILDABLE(w));
  return name != nullptr ? name : G_OBJECT_TYPE_NAME(w);
}

// "title|message" of a window (the message of a message dialog).
std::string titleAndMessage(GtkWindow* w) {
  std::string message;
  if (GTK_IS_MESSAGE_DIALOG(w)) {
    gchar* t = nullptr;
    // g_object_get hands out a newly allocated copy of the string, which is freed below; g_free
    // accepts null.
    g_object_get(w, "text", &t, nullptr);
    message = text(t);
    g_free(t);
  }
  return text(gtk_window_get_title(w)) + "|" + message;
}

void otherWindows(std::string& out, GtkWindow* main) {
  GList* windows = gtk_window_list_toplevels();
  int k = 0;
  for (GList* c = windows; c != nullptr; c = c->next) {
    GtkWindow* w = GTK_WINDOW(c->data);
    // The list of top-level windows also holds hidden ones and popups such as menus. k rises only
    // past this test, so the reported windows are numbered without gaps.
    if (w == main || !gtk_widget_get_visible(GTK_WIDGET(w)) || gtk_window_get_window_type(w) != GTK_WINDOW_TOPLEVEL)
      continue;
    const auto r = rootGeometry(GTK_WIDGET(w));
    const std::string name = "window." + std::to_string(k++);
    line(out, name, titleAndMessage(w) + "|" + (r ? rectText(*r) : std::string("unmapped")));
    GtkWidget* focus = gtk_window_get_focus(w);
    line(out, name + ".focus", objectName(focus));
    if (focus != nullptr && GTK_IS_ENTRY(focus)) line(out, name + ".entry", text(gtk_entry_get_text(GTK_ENTRY(focus))));
  }
  g_list_free(windows);
}

void shownDialogs(std::string& out, const ShownDialogs* shown) {
  if (shown == nullptr) return;
  line(out, "dialogs", std::to_string(shown->count));
  for (std::size_t k = 0; k < shown->first.size(); ++k) line(out, "dialog." + std::to_string(k), shown->first[k]);
}

}  // namespace

std::string probeSnapshot(const ProbeSource& source, const ShownDialogs* shown) {
  std::string out;
  if (source.widgets == nullptr) {  // no window (yet): the dialogs alone
    line(out, "grab", objectName(gtk_grab_get_current()));
    // With null as the main window, no window is left out.
    otherWindows(out, nullptr);
    shownDialogs(out, shown);
    return out;
  }
  const ExplorerWidgets& w = *source.widgets;
  line(out, "title", text(gtk_window_get_title(w.explorerWindow)));
  line(out, "focus", objectName(gtk_window_get_focus(w.explorerWindow)));
  line(out, "grab", objectName(gtk_grab_get_current()));
// The class in the table picks the describe overload at compile time, so a new class in the table
// needs an overload here.
#define KESTROVA_DESCRIBE_OBJECT(Class, name) describe(out, #name, w.name);
  KESTROVA_EXPLORER_OBJECTS(KESTROVA_DESCRIBE_OBJECT)
#undef KESTROVA_DESCRIBE_OBJECT
  const std::vector<std::string> rows = source.rows ? source.rows(kMaxRows) : std::vector<std::string>{};
  // The count and the rows differ for long lists: with 1000 agents and rowCount given, this says
  // 1000 while the row lines stop at row.199.
  line(out, "rows", std::to_string(source.rowCount ? source.rowCount() : rows.size()));
  if (source.requests) line(out, "requests", std::to_string(source.requests()));
  if (source.settled) line(out, "settled", source.settled() ? "1" : "0");
  if (source.errorsWaiting) line(out, "errorswaiting", std::to_string(source.errorsWaiting()));
  if (source.currentAgent) {
    const std::optional<int32_t> agent = source.currentAgent();
    line(out, "currentAgentId", agent ? std::to_string(*agent) : "");
  }
  for (std::size_t k = 0; k < rows.size() && k < kMaxRows; ++k) line(out, "row." + std::to_string(k), rows[k]);
  otherWindows(out, w.explorerWindow);
  shownDialogs(out, shown);
  return out;
}

void writeProbeFile(const std::string& path, const std::string& text) {
  const std::string tmp = path + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << text;
    // Flushed before the test, so that a write error still held back by buffering shows in the
    // stream's state. The enclosing block closes the file before the rename.
    f.flush();
    if (!f) failIn("writeProbeFile", tmp + ": cannot write");
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0)
    failIn("writeProbeFile", path + ": " + std::strerror(errno));
}

Probe::Probe(ProbeSource source) : source_(std::move(source)) {
  const char* path = std::getenv("KESTROVA_PROBE");
  // Leaves sourceId_ at 0, so active() is false and the destructor has nothing to undo.
  if (path == nullptr || *path == '\0') return;
  path_ = path;
  sourceId_ = g_unix_signal_add(SIGUSR1, &Probe::onSignal, this);
  // Every dialog counts as it shows, also one that goes before any snapshot
  // could see it.
  showHook_ = g_signal_add_emission_hook(g_signal_lookup("show", GTK_TYPE_WIDGET), 0, &Probe::onShow, this, nullptr);
  // The first snapshot tells a driver that SIGUSR1 is now safe to send. (The
  // caller, on the GUI thread, already holds the GDK lock.)
  writeSnapshot();
}

Probe::~Probe() {
  if (showHook_ != 0) g_signal_remove_emission_hook(g_signal_lookup("show", GTK_TYPE_WIDGET), showHook_);
  if (sourceId_ != 0) {
    g_source_remove(sourceId_);
    // GLib gives the signal back its default action, which ends the
    // process: a driver that asks for a snapshot while the explorer ends
    // must not kill it.
    std::signal(SIGUSR1, SIG_IGN);
  }
  // A snapshot still queued would otherwise call onIdle with a destroyed probe.
  if (idleId_ != 0) g_source_remove(idleId_);
}

// Called from GLib callbacks, through whose C frames no exception may pass. A failed snapshot
// costs a warning, and the program goes on.
void Probe::writeSnapshot() noexcept {
  try {
    writeProbeFile(path_, probeSnapshot(source_, &shown_));
  } catch (const std::exception& e) {
    msgWarning(std::string("probe: ") + e.what());
  } catch (...) {
    msgWarning("probe: unknown failure");
  }
}

gboolean Probe::onSignal(gpointer self) {
  auto* probe = static_cast<Probe*>(self);
  // Signals that come before the idle callback has run share one snapshot: three in quick
  // succession queue one callback. GTK's resizing and redrawing have a higher priority and run
  // first.
  if (probe->idleId_ == 0) probe->idleId_ = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &Probe::onIdle, probe, nullptr);
  return G_SOURCE_CONTINUE;
}

// Runs inside GTK's emission of "show": nothing may unwind out of it.
gboolean Probe::onShow(GSignalInvocationHint*, guint, const GValue* params, gpointer self) noexcept {
  // The first parameter of an emission is the object that emits it. The hook sees "show" from
  // widgets of every class, so those that are not dialogs are passed over.
  gpointer widget = g_value_get_object(&params[0]);
  if (!GTK_IS_DIALOG(widget)) return TRUE;
  ShownDialogs& shown = static_cast<Probe*>(self)->shown_;
  // Counted before the text is copied, so the count stays right when the list is full or the copy
  // throws: after 120 dialogs it is 120, with 100 texts kept.
  ++shown.count;
  try {
    if (shown.first.size() < kMaxDialogs) shown.first.push_back(titleAndMessage(GTK_WINDOW(widget)));
  } catch (const std::exception& e) {
    msgWarning(std::string("probe: ") + e.what());
  } catch (...) {
    msgWarning("probe: unknown failure");
  }
  return TRUE;  // the hook stays
}

gboolean Probe::onIdle(gpointer self) {
  auto* probe = static_cast<Probe*>(self);
  // Returning G_SOURCE_REMOVE ends this source, so its id must not stay behind for the destructor
  // to remove again. Clearing it also lets the next signal queue a new snapshot.
  probe->idleId_ = 0;
  // GLib runs idle callbacks without the GDK lock, and the snapshot calls GTK throughout.
  gdk_threads_enter();
  probe->writeSnapshot();
  gdk_threads_leave();
  return G_SOURCE_REMOVE;
}

}  // namespace kestrova
