// The X helpers of tools/explore: the screen grab and the window manager's
// close request, run as the separate programs they are.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "GtkTestSupport.h"
#include "TestSupport.h"
#include "database/TempDir.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <gdk/gdkx.h>

namespace kestrova {
namespace {

using testing_support::TempDir;
using testsupport::Watchdog;
using windowtest::ensureGtk;
using windowtest::pumpEvents;
using windowtest::pumpUntil;

// Runs a command while the main loop keeps going (the helpers talk to this
// process's windows); its exit status, or -1.
int runPumping(const std::string& command) {
  GPid pid = 0;
  gchar* argv[] = {const_cast<gchar*>("/bin/sh"), const_cast<gchar*>("-c"), const_cast<gchar*>(command.c_str()),
                   nullptr};
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, nullptr)) return -1;
  int status = -1;
  const bool ended = pumpUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(20));
  g_spawn_close_pid(pid);
  if (!ended || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

struct ShownWindow {
  ShownWindow() {
    ensureGtk();
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
    g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer count) -> gboolean {
                       ++*static_cast<int*>(count);
                       return TRUE;  // keep the window: the test looks at it afterwards
                     }),
                     &deletes);
    GdkColor red = {0, 65535, 0, 0};
    gtk_widget_modify_bg(window, GTK_STATE_NORMAL, &red);
    gtk_widget_show_all(window);
    pumpUntil([&] { return gtk_widget_get_mapped(window) != 0; });
    pumpEvents();
    gdk_window_process_all_updates();
    gdk_flush();
  }
  ~ShownWindow() { gtk_widget_destroy(window); }
  GtkWidget* window;
  int deletes = 0;
};

// By pid, only the windows a window manager manages are asked: an
// override-redirect window of the program (a popup; GTK's clipboard window,
// which a close would destroy under the program's feet) is left alone.
TEST(XCloseWindow, SendsWmDeleteWindowByIdAndByPid) {
  Watchdog dog;
  ShownWindow w;
  GtkWidget* popup = gtk_window_new(GTK_WINDOW_POPUP);
  int popupDeletes = 0;
  g_signal_connect(popup, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer count) -> gboolean {
                     ++*static_cast<int*>(count);
                     return TRUE;
                   }),
                   &popupDeletes);
  gtk_widget_show(popup);
  ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(popup) != 0; }));
  gdk_flush();
  const unsigned long xid = GDK_WINDOW_XID(gtk_widget_get_window(w.window));
  EXPECT_EQ(runPumping(std::string(KESTROVA_X_CLOSE_WINDOW) + " " + std::to_string(xid)), 0);
  EXPECT_TRUE(pumpUntil([&] { return w.deletes == 1; }));
  EXPECT_EQ(runPumping(std::string(KESTROVA_X_CLOSE_WINDOW) + " --pid " + std::to_string(getpid())), 0);
  EXPECT_TRUE(pumpUntil([&] { return w.deletes == 2; }));
  EXPECT_TRUE(gtk_widget_get_visible(w.window));  // asked, not killed
  pumpEvents();
  EXPECT_EQ(popupDeletes, 0);
  gtk_widget_destroy(popup);
}

TEST(XCloseWindow, FailsWithoutATarget) {
  Watchdog dog;
  ensureGtk();
  EXPECT_EQ(runPumping(std::string(KESTROVA_X_CLOSE_WINDOW) + " --pid 2147483646 2>/dev/null"), 1);
  EXPECT_EQ(runPumping(std::string(KESTROVA_X_CLOSE_WINDOW) + " window 2>/dev/null"), 1);
  EXPECT_EQ(runPumping(std::string(KESTROVA_X_CLOSE_WINDOW) + " 2>/dev/null"), 1);
}

TEST(XScreenshot, WritesTheWholeScreenAsPng) {
  Watchdog dog;
  ShownWindow w;
  TempDir dir;
  const std::string png = dir / "shot.png";
  ASSERT_EQ(runPumping(std::string(KESTROVA_X_SCREENSHOT) + " " + png), 0);
  GdkPixbuf* shot = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(shot), gdk_screen_width());
  EXPECT_EQ(gdk_pixbuf_get_height(shot), gdk_screen_height());
  // The red window shows at its place on the screen.
  gint x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(w.window), &x, &y);
  const guchar* p = gdk_pixbuf_get_pixels(shot) + (y + 10) * gdk_pixbuf_get_rowstride(shot) +
                    (x + 10) * gdk_pixbuf_get_n_channels(shot);
  EXPECT_EQ(p[0], 255);
  EXPECT_EQ(p[1], 0);
  EXPECT_EQ(p[2], 0);
  g_object_unref(shot);
  EXPECT_EQ(runPumping(std::string(KESTROVA_X_SCREENSHOT) + " /nonexistent/dir/x.png 2>/dev/null"), 1);
}

}  // namespace
}  // namespace kestrova
