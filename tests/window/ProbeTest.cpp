/*
 * Checks the text snapshot of the explorer's state against real GTK widgets. The fixture loads and
 * maps the window; a test then changes widgets and either calls `probeSnapshot` directly or
 * installs a `Probe`, which writes the snapshot to the file named in the environment, once at
 * construction and again on SIGUSR1. After the signal the main loop has to run until the file
 * appears. Snapshot lines have the form key=value, and the tests look for them by exact text.
 */
#include "window/Probe.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "GtkTestSupport.h"
#include "TestSupport.h"
#include "database/TempDir.h"

namespace kestrova {
namespace {

using testing_support::TempDir;
using testsupport::Watchdog;
using windowtest::ensureGtk;
using windowtest::pumpEvents;
using windowtest::pumpUntil;
using windowtest::readText;
using windowtest::viewerUiPath;

// Matches whole lines only, at the start of the text or after a newline: `rows=2` is not found in
// `rows=21`. The last line needs its newline too.
bool has(const std::string& snapshot, const std::string& line) {
  return snapshot.find("\n" + line + "\n") != std::string::npos || snapshot.rfind(line + "\n", 0) == 0;
}

class ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureGtk();
    builder_ = loadUiDescription(viewerUiPath());
    widgets_ = lookupExplorerWidgets(builder_);
    gtk_window_set_title(widgets_.explorerWindow, "Population explorer: Copy21W:d");
    gtk_widget_show_all(GTK_WIDGET(widgets_.explorerWindow));
    // Geometry and focus are checked later, so the window must really be mapped before a test body
    // starts; a failure here skips the body.
    ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(widgets_.agentIdEntry)) != 0; }));
    pumpEvents();
  }
  // A `Probe` local to a test body is gone by now, so none outlives the widgets it points to. The
  // window is destroyed explicitly because GTK holds its own reference to a toplevel, and
  // releasing the builder would not close it.
  void TearDown() override {
    gtk_widget_destroy(GTK_WIDGET(widgets_.explorerWindow));
    g_object_unref(builder_);
  }
  // Fixed answers stand in for the window's own state and come back in the snapshot as `rows=2`,
  // `requests=4`, `currentAgentId=12`, `settled=0` and `errorswaiting=2`. The source points to
  // `widgets_`, so it must not outlive the fixture.
  ProbeSource source() {
    return {&widgets_, [](std::size_t) { return std::vector<std::string>{"3 7 0 ---", "1 2 0 5"}; },
            [] { return std::size_t{4}; }, nullptr, [] { return std::optional<int32_t>(12); },
            [] { return false; }, [] { return std::size_t{2}; }};
  }

  GtkBuilder* builder_ = nullptr;
  ExplorerWidgets widgets_;
};

TEST_F(ProbeTest, SnapshotNamesWhatTheWindowShows) {
  Watchdog dog;
  gtk_entry_set_text(widgets_.agentIdEntry, "12");
  gtk_label_set_label(widgets_.ratingLabel, "40");
  // The final newline opens a third, empty line, hence `lines.genomeListingTextView=3`; the
  // untouched history view is expected to give 0.
  gtk_text_buffer_set_text(widgets_.genomeListingTextBuffer, "first line\nsecond\n", -1);
  gtk_widget_set_sensitive(GTK_WIDGET(widgets_.outputListingTextView), FALSE);
  guint ctx = gtk_statusbar_get_context_id(widgets_.explorerStatusbar, "probe");
  gtk_statusbar_push(widgets_.explorerStatusbar, ctx, "Searching");
  gtk_widget_grab_focus(GTK_WIDGET(widgets_.traceInputsEntry));
  const std::string s = probeSnapshot(source());
  for (const char* line : {"title=Population explorer: Copy21W:d", "status=Searching", "statusdepth=1", "entry.agentIdEntry=12",
                           "label.ratingLabel=40", "label.parentLeftButton=(none)", "sensitive.stopButton=0",
                           "sensitive.allLivingButton=1", "active.allRadioButton=1", "active.activeRadioButton=0",
                           "text.genomeListingTextView=first line", "lines.genomeListingTextView=3",
                           "lines.geneHistoryTextView=0", "focus=traceInputsEntry", "rows=2", "row.0=3 7 0 ---",
                           "row.1=1 2 0 5", "requests=4", "settled=0", "errorswaiting=2", "currentAgentId=12",
                           "sensitive.ratingLabel=1",
                           "sensitive.genomeListingTextView=1",
                           "sensitive.outputListingTextView=0"})
    EXPECT_TRUE(has(s, line)) << line << "\n" << s;
  // Geometry of a mapped widget lies on the screen.
  const std::size_t at = s.find("geometry.agentIdEntry=");
  // The offset is used as the start of the scan below, so a missing line has to end the test here.
  ASSERT_NE(at, std::string::npos) << s;
  int x = -1, y = -1, wd = 0, ht = 0;
  ASSERT_EQ(std::sscanf(s.c_str() + at, "geometry.agentIdEntry=%d %d %d %d", &x, &y, &wd, &ht), 4);
  EXPECT_GE(x, 0);
  EXPECT_GE(y, 0);
  EXPECT_GT(wd, 0);
  EXPECT_GT(ht, 0);
  // The far edges must fit as well: x = 1200 with a width of 100 gives 1300 and fails.
  EXPECT_LE(x + wd, 1280);
  EXPECT_LE(y + ht, 1024);
}

TEST_F(ProbeTest, OtherWindowsShowTheirFocusedEntry) {
  Watchdog dog;
  GtkWidget* dialog = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(dialog), "Save as GraphML");
  GtkWidget* entry = gtk_entry_new();
  gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), entry);
  gtk_widget_show_all(dialog);
  ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(dialog) != 0; }));
  gtk_widget_grab_focus(entry);
  gtk_entry_set_text(GTK_ENTRY(entry), "/tmp/net.graphml");
  const std::string s = probeSnapshot(source());
  // More text follows the second bar on this line, so only its beginning is compared and `has`
  // would not match.
  EXPECT_TRUE(s.find("\nwindow.0=Save as GraphML||") != std::string::npos) << s;
  EXPECT_TRUE(has(s, "window.0.focus=GtkEntry")) << s;
  EXPECT_TRUE(has(s, "window.0.entry=/tmp/net.graphml")) << s;
  gtk_widget_destroy(dialog);
  // The explorer window is still open here, so this also shows that it is not listed among the
  // other windows.
  EXPECT_EQ(probeSnapshot(source()).find("window.0"), std::string::npos);
}

TEST_F(ProbeTest, ValuesAreEscapedToOneLine) {
  Watchdog dog;
  // The label holds a, a backslash, b, a newline and c. The snapshot doubles the backslash and
  // writes the newline as a backslash and n, which keeps one value on one line.
  gtk_label_set_label(widgets_.lifespanLabel, "a\\b\nc");
  EXPECT_TRUE(has(probeSnapshot(source()), "label.lifespanLabel=a\\\\b\\nc"));
}

TEST_F(ProbeTest, SigUsr1WritesTheSnapshotToTheNamedFile) {
  Watchdog dog;
  TempDir dir;
  const std::string file = dir / "probe.txt";
  {
    ::unsetenv("KESTROVA_PROBE");
    Probe off(source());
    EXPECT_FALSE(off.active());
  }
  ::setenv("KESTROVA_PROBE", file.c_str(), 1);
  // The variable is needed only during construction: it is unset right after, and the later signal
  // still writes to the same file.
  Probe probe(source());
  ::unsetenv("KESTROVA_PROBE");
  ASSERT_TRUE(probe.active());
  EXPECT_TRUE(has(readText(file), "entry.geneNumberEntry="));  // the first snapshot, written at once
  // With the first snapshot removed, the file can only reappear through the signal.
  std::filesystem::remove(file);
  gtk_entry_set_text(widgets_.geneNumberEntry, "5");
  std::raise(SIGUSR1);
  ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(file); }));
  const std::string text = readText(file);
  EXPECT_TRUE(has(text, "entry.geneNumberEntry=5")) << text;
  EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));
}

// Every dialog shown while the probe is installed counts, also one that has
// gone before any snapshot was asked for; other windows do not.
TEST_F(ProbeTest, CountsTheDialogsShownSinceItWasInstalled) {
  Watchdog dog;
  TempDir dir;
  const std::string file = dir / "probe.txt";
  // Shown before the probe exists, so it must not count, although it is still open when the first
  // snapshot is written.
  GtkWidget* before = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "early");
  gtk_widget_show(before);
  ::setenv("KESTROVA_PROBE", file.c_str(), 1);
  // Held by pointer so that the test can destroy it midway and go on showing dialogs.
  auto probe = std::make_unique<Probe>(source());
  ::unsetenv("KESTROVA_PROBE");
  EXPECT_TRUE(has(readText(file), "dialogs=0")) << readText(file);
  gtk_widget_destroy(before);

  GtkWidget* error = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                            "Error: a\nb");
  gtk_widget_show(error);
  // Destroyed before the main loop runs again, so its title and message must be recorded when it
  // is shown; a later look at the open windows would miss it.
  gtk_widget_destroy(error);
  GtkWidget* chooser = gtk_dialog_new();  // as the save chooser is
  gtk_window_set_title(GTK_WINDOW(chooser), "Save as GraphML");
  gtk_widget_show(chooser);
  // A toplevel that is no `GtkDialog`: the count stays at 2 and no `dialog.2` appears.
  GtkWidget* plain = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(plain);
  std::filesystem::remove(file);
  std::raise(SIGUSR1);
  ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(file); }));
  const std::string text = readText(file);
  for (const char* line : {"dialogs=2", "dialog.0=|Error: a\\nb", "dialog.1=Save as GraphML|"})
    EXPECT_TRUE(has(text, line)) << line << "\n" << text;
  EXPECT_EQ(text.find("dialog.2="), std::string::npos) << text;
  gtk_widget_destroy(chooser);
  gtk_widget_destroy(plain);

  // Uninstalled, it counts nothing more.
  probe.reset();
  // Nothing is compared here: the test passes if showing and destroying a dialog no longer reaches
  // the destroyed probe.
  GtkWidget* after = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "late");
  gtk_widget_show(after);
  gtk_widget_destroy(after);
  pumpEvents();
}

}  // namespace
}  // namespace kestrova
