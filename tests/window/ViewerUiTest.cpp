// The window description file itself and the typed lookup of its objects.
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "GtkTestSupport.h"
#include "TestSupport.h"
#include "database/TempDir.h"
#include "window/EntryReading.h"
#include "window/ExplorerWidgets.h"

namespace kestrova {
namespace {

using testing_support::TempDir;
using testing_support::writeFile;
using testsupport::errorOf;
using testsupport::Watchdog;
using windowtest::ensureGtk;
using windowtest::readText;
using windowtest::viewerUiPath;

// The builder and its widgets, dropped at the end of the test.
struct LoadedUi {
  // Takes over the builder's reference. If loading throws, no object exists and the destructor
  // does not run, so there is nothing to release.
  explicit LoadedUi(const std::string& path) : builder(loadUiDescription(path)) {}
  ~LoadedUi() {
    // GTK itself holds a reference to a top-level window, so releasing the builder alone would
    // leave it alive into the next test. The window has to be fetched while the builder still
    // exists, hence this order; the null check covers a description without that id.
    if (GObject* w = gtk_builder_get_object(builder, "explorerWindow")) gtk_widget_destroy(GTK_WIDGET(w));
    g_object_unref(builder);
  }
  GtkBuilder* builder;
};

// The real description with one text replaced.
std::string variantOf(const std::string& from, const std::string& to) {
  std::string ui = readText(viewerUiPath());
  const std::size_t at = ui.find(from);
  // Without this check, a change in the description's wording would leave the text unaltered and
  // the caller would test the ordinary file. Only the first occurrence is replaced, so the search
  // text must be specific enough to hit the intended place.
  if (at == std::string::npos) throw std::logic_error("variantOf: no " + from);
  return ui.replace(at, from.size(), to);
}

TEST(ViewerUi, AllFortyFourObjectsLookUpWithTheirClasses) {
  Watchdog dog;
  // GTK has to be initialised before the builder creates any widget.
  ensureGtk();
  LoadedUi ui(viewerUiPath());
  const ExplorerWidgets w = lookupExplorerWidgets(ui.builder);
  int count = 0;
// The object list is a macro that applies its argument to each class and name pair, so one
// definition checks every member and counts it. Adding an object to the list therefore means
// changing the expected total as well.
#define KESTROVA_COUNT_OBJECT(Class, name) \
  EXPECT_NE(w.name, nullptr) << #name;     \
  ++count;
  KESTROVA_EXPLORER_OBJECTS(KESTROVA_COUNT_OBJECT)
#undef KESTROVA_COUNT_OBJECT
  EXPECT_EQ(count, 44);

  // Every text view shows the buffer of its own name.
  EXPECT_EQ(gtk_text_view_get_buffer(w.genomeListingTextView), w.genomeListingTextBuffer);
  EXPECT_EQ(gtk_text_view_get_buffer(w.outputListingTextView), w.outputListingTextBuffer);
  EXPECT_EQ(gtk_text_view_get_buffer(w.traceSenderTextView), w.traceSenderTextBuffer);
  EXPECT_EQ(gtk_text_view_get_buffer(w.traceReceiverTextView), w.traceReceiverTextBuffer);
  EXPECT_EQ(gtk_text_view_get_buffer(w.geneHistoryTextView), w.geneHistoryTextBuffer);
  // Everything lies inside the one window.
  EXPECT_EQ(gtk_widget_get_toplevel(GTK_WIDGET(w.geneHistoryTextView)), GTK_WIDGET(w.explorerWindow));
  EXPECT_EQ(gtk_widget_get_toplevel(GTK_WIDGET(w.agentsTreeView)), GTK_WIDGET(w.explorerWindow));
}

TEST(ViewerUi, InitialStatesTheWindowRelies) {
  Watchdog dog;
  ensureGtk();
  LoadedUi ui(viewerUiPath());
  const ExplorerWidgets w = lookupExplorerWidgets(ui.builder);
  // The button starts insensitive, so it cannot be pressed until the program enables it.
  EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(w.stopButton)));
  // Parent buttons start with a caption that is no agent id.
  EXPECT_EQ(integerFromLabel(gtk_button_get_label(w.parentLeftButton)), std::nullopt);
  EXPECT_EQ(integerFromLabel(gtk_button_get_label(w.parentRightButton)), std::nullopt);
  // One radio group of the three filter choices, "all genes" chosen.
  GSList* group = gtk_radio_button_get_group(w.allRadioButton);
  // The group list belongs to GTK and must not be freed here. Members of one group return the same
  // list, which is why comparing the pointers is enough to show that two buttons belong together.
  EXPECT_EQ(g_slist_length(group), 3u);
  EXPECT_EQ(gtk_radio_button_get_group(w.interestingRadioButton), group);
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w.allRadioButton)));
  // The pattern entry carries an activatable clear icon.
  EXPECT_EQ(gtk_entry_get_icon_storage_type(w.requiredPatternEntry, GTK_ENTRY_ICON_SECONDARY), GTK_IMAGE_STOCK);
  EXPECT_STREQ(gtk_entry_get_icon_stock(w.requiredPatternEntry, GTK_ENTRY_ICON_SECONDARY), GTK_STOCK_CLEAR);
  EXPECT_TRUE(gtk_entry_get_icon_activatable(w.requiredPatternEntry, GTK_ENTRY_ICON_SECONDARY));
  // The model of the agents list comes from the program.
  EXPECT_EQ(gtk_tree_view_get_model(w.agentsTreeView), nullptr);
}

// The mnemonic keys that reach a widget: its own label's, and those of the
// labels that name it as their mnemonic widget.
std::set<guint> mnemonicsOf(GtkWidget* widget) {
  // A set makes a key that is reached by two routes count once.
  std::set<guint> keys;
  if (GTK_IS_BUTTON(widget)) {
    // This finds a button's own caption only when the label is its direct child; a button holding
    // a container with an icon and a label adds nothing here. Entries have no caption and depend
    // wholly on the labels below.
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
    if (child != nullptr && GTK_IS_LABEL(child)) {
      const guint k = gtk_label_get_mnemonic_keyval(GTK_LABEL(child));
      // GTK reports GDK_KEY_VoidSymbol for a label without a mnemonic. Folding to lower case makes
      // "S" and "s" the same key, so such a clash is noticed.
      if (k != GDK_KEY_VoidSymbol) keys.insert(gdk_keyval_to_lower(k));
    }
  }
  GList* labels = gtk_widget_list_mnemonic_labels(widget);
  for (GList* l = labels; l != nullptr; l = l->next) {
    const guint k = gtk_label_get_mnemonic_keyval(GTK_LABEL(l->data));
    if (k != GDK_KEY_VoidSymbol) keys.insert(gdk_keyval_to_lower(k));
  }
  // The caller owns the list cells but not the labels in them, so only the cells are freed.
  g_list_free(labels);
  return keys;
}

TEST(ViewerUi, EveryButtonAndEntryHasItsOwnMnemonic) {
  Watchdog dog;
  ensureGtk();
  LoadedUi ui(viewerUiPath());
  const ExplorerWidgets w = lookupExplorerWidgets(ui.builder);
  // Maps each key to the first widget that claimed it, across the whole window.
  std::map<guint, std::string> owner;
  int reached = 0;
  const auto check = [&](const char* name, GtkWidget* widget) {
    // Other widgets, such as text views, need no mnemonic and are left out of the reached count.
    if (!GTK_IS_BUTTON(widget) && !GTK_IS_ENTRY(widget)) return;
    ++reached;
    const std::set<guint> keys = mnemonicsOf(widget);
    // Zero keys would mean no mnemonic at all, and two would mean that the caption and a separate
    // label disagree.
    EXPECT_EQ(keys.size(), 1u) << name;
    for (guint k : keys) {
      // emplace leaves an existing entry untouched, so on a clash fresh is false and it->second
      // still names the earlier owner for the message.
      const auto [it, fresh] = owner.emplace(k, name);
      EXPECT_TRUE(fresh) << name << " shares its mnemonic " << gdk_keyval_name(k) << " with " << it->second;
    }
  };
// The list also holds objects that are not widgets, such as the text buffers. They are filtered
// out before the cast to GtkWidget.
#define KESTROVA_CHECK_MNEMONIC(Class, name) \
  if (GTK_IS_WIDGET(w.name)) check(#name, GTK_WIDGET(w.name));
  KESTROVA_EXPLORER_OBJECTS(KESTROVA_CHECK_MNEMONIC)
#undef KESTROVA_CHECK_MNEMONIC
  EXPECT_EQ(reached, 27);  // 19 buttons, 8 entries
}

TEST(ViewerUi, FitsA1280By1024Screen) {
  Watchdog dog;
  ensureGtk();
  LoadedUi ui(viewerUiPath());
  const ExplorerWidgets w = lookupExplorerWidgets(ui.builder);
  GtkRequisition request;
  gtk_widget_size_request(GTK_WIDGET(w.explorerWindow), &request);
  gint width = 0, height = 0;
  gtk_window_get_default_size(w.explorerWindow, &width, &height);
  // The request is the least room the contents need. Were it larger than the default size, the
  // window would open bigger than the description says and the limits below would prove nothing.
  EXPECT_LE(request.width, width);
  EXPECT_LE(request.height, height);
  // Room for a window manager's frame and a panel.
  EXPECT_LE(width, 1280 - 20);
  EXPECT_LE(height, 1024 - 60);
}

TEST(WidgetLookup, MissingObjectIsNamedAndStopsTheLookup) {
  Watchdog dog;
  ensureGtk();
  TempDir dir;
  // Only the id changes, so the view is still built and the file still loads; the failure can come
  // only from the lookup by name. Including id= and the quotes keeps the replacement away from
  // other mentions of the name.
  writeFile(dir / "Viewer.ui", variantOf("id=\"geneHistoryTextView\"", "id=\"someOtherView\""));
  LoadedUi ui(dir / "Viewer.ui");
  EXPECT_EQ(errorOf([&] { lookupExplorerWidgets(ui.builder); }), "Viewer.ui: no object \"geneHistoryTextView\"");
}

TEST(WidgetLookup, SubclassAcceptedOtherClassRejectedNamingTheClass) {
  Watchdog dog;
  ensureGtk();
  TempDir dir;
  // GtkToggleButton derives from GtkButton, so the lookup has to accept it: the class test is "is
  // a", not an exact match.
  writeFile(dir / "toggle.ui", variantOf("class=\"GtkButton\" id=\"stopButton\"", "class=\"GtkToggleButton\" id=\"stopButton\""));
  {
    // The inner scope destroys this window and its builder before the next description is loaded.
    LoadedUi ui(dir / "toggle.ui");
    EXPECT_TRUE(GTK_IS_TOGGLE_BUTTON(lookupExplorerWidgets(ui.builder).stopButton));
  }
  writeFile(dir / "label.ui", variantOf("class=\"GtkButton\" id=\"stopButton\"", "class=\"GtkLabel\" id=\"stopButton\""));
  LoadedUi ui(dir / "label.ui");
  // The message says "Viewer.ui" although the file loaded is label.ui, so the lookup's prefix is
  // fixed text and not the path. Load errors, in contrast, carry the real path.
  EXPECT_EQ(errorOf([&] { lookupExplorerWidgets(ui.builder); }),
            "Viewer.ui: object \"stopButton\" is a GtkLabel, not a GtkButton");
}

TEST(WidgetLookup, UnreadableDescriptionFailsWithGLibsMessage) {
  Watchdog dog;
  ensureGtk();
  TempDir dir;
  EXPECT_NE(errorOf([&] { loadUiDescription(dir / "absent.ui"); }).find(dir / "absent.ui"), std::string::npos);
  // Three kinds of failure: text that is not XML, well-formed XML naming an unknown class, and an
  // object element that is never closed.
  for (const char* text : {"no description", "<interface><object class=\"NoSuchWidget\" id=\"x\"/></interface>",
                           "<interface><object class=\"GtkWindow\" id=\"x\"></interface>"}) {
    writeFile(dir / "broken.ui", text);
    const std::string error = errorOf([&] { loadUiDescription(dir / "broken.ui"); });
    // rfind with position 0 can match only at the start, so this demands that the message begin
    // with the path and a colon. Printing the text and the error tells which of the three inputs
    // failed.
    EXPECT_EQ(error.rfind(dir / "broken.ui: ", 0), 0u) << text << ": " << error;
  }
}

}  // namespace
}  // namespace kestrova
