// The window's first size: what its description asks for, cut to the
// screen's work area. (The real program on small screens is in
// ExplorerEndingTest.cpp.)
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <vector>

#include "GtkTestSupport.h"
#include "TestSupport.h"
#include "window/WindowFit.h"

namespace kestrova {
namespace {

using namespace windowtest;

TEST(WindowFit, FirstSizeIsTheWantedSizeCutToTheArea) {
  struct Case {
    WindowSize wanted, area, first;
  };
  const Case cases[] = {
      {{1240, 940}, {1280, 1024}, {1240, 940}},  // room enough
      {{1240, 940}, {1024, 768}, {1024, 768}},   // both sides cut
      {{1240, 940}, {1366, 740}, {1240, 740}},   // the height alone (a panel)
      {{1240, 940}, {1240, 940}, {1240, 940}},   // exactly
  };
  for (const Case& c : cases)
    EXPECT_EQ(firstWindowSize(c.wanted, c.area), c.first) << c.area.width << "x" << c.area.height;
}

// Sets the root window's _NET_WORKAREA (four numbers a desktop) and
// _NET_CURRENT_DESKTOP as a window manager does; an empty list removes it.
void publish(const char* property, const std::vector<long>& values) {
  GdkWindow* root = gdk_get_default_root_window();
  if (values.empty()) {
    gdk_property_delete(root, gdk_atom_intern_static_string(property));
  } else {
    gdk_property_change(root, gdk_atom_intern_static_string(property), gdk_atom_intern_static_string("CARDINAL"),
                        32, GDK_PROP_MODE_REPLACE, reinterpret_cast<const guchar*>(values.data()),
                        static_cast<gint>(values.size()));
  }
  gdk_flush();
}

TEST(WindowFit, WorkAreaOfTheCurrentDesktopWithinTheMonitorElseTheMonitor) {
  ensureGtk();
  GdkScreen* screen = gdk_screen_get_default();
  GdkRectangle monitor;
  gdk_screen_get_monitor_geometry(screen, gdk_screen_get_primary_monitor(screen), &monitor);
  const auto area = [&] {
    const GdkRectangle r = screenWorkArea(screen);
    return std::vector<int>{r.x, r.y, r.width, r.height};
  };
  const std::vector<int> whole{monitor.x, monitor.y, monitor.width, monitor.height};

  publish("_NET_WORKAREA", {});
  publish("_NET_CURRENT_DESKTOP", {});
  EXPECT_EQ(area(), whole) << "no window manager";

  // Two desktops; a panel of 28 at the top of the first, of 40 at the
  // bottom of the second.
  publish("_NET_WORKAREA", {0, 28, monitor.width, monitor.height - 28, 0, 0, monitor.width, monitor.height - 40});
  EXPECT_EQ(area(), (std::vector<int>{0, 28, monitor.width, monitor.height - 28})) << "no current desktop: the first";
  publish("_NET_CURRENT_DESKTOP", {1});
  EXPECT_EQ(area(), (std::vector<int>{0, 0, monitor.width, monitor.height - 40}));
  publish("_NET_CURRENT_DESKTOP", {7});
  EXPECT_EQ(area(), (std::vector<int>{0, 28, monitor.width, monitor.height - 28})) << "a desktop without an area";

  // An area reaching beyond the monitor (spanning two) is cut to it; one
  // without room is no area.
  publish("_NET_CURRENT_DESKTOP", {0});
  publish("_NET_WORKAREA", {0, 0, 2 * monitor.width, monitor.height});
  EXPECT_EQ(area(), whole);
  publish("_NET_WORKAREA", {0, 0, 0, 0});
  EXPECT_EQ(area(), whole);

  // A window asking for more than the area gets the area; one asking for
  // less keeps its size.
  publish("_NET_WORKAREA", {0, 28, 900, 600});
  GtkWidget* big = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(big), 1240, 940);
  fitWindowToScreen(GTK_WINDOW(big));
  GtkWidget* small = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(small), 300, 200);
  fitWindowToScreen(GTK_WINDOW(small));
  gint w = 0, h = 0;
  gtk_window_get_default_size(GTK_WINDOW(big), &w, &h);
  EXPECT_EQ(std::vector<int>({w, h}), std::vector<int>({900, 600}));
  gtk_window_get_default_size(GTK_WINDOW(small), &w, &h);
  EXPECT_EQ(std::vector<int>({w, h}), std::vector<int>({300, 200}));
  gtk_widget_destroy(big);
  gtk_widget_destroy(small);
  publish("_NET_WORKAREA", {});
  publish("_NET_CURRENT_DESKTOP", {});
}

}  // namespace
}  // namespace kestrova
