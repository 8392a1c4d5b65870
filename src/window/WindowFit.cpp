/*
 * Fits the window to the usable part of the primary monitor before it is shown. The work area
 * comes from root window properties and falls back to the whole monitor when they are missing or
 * make no sense. The width lost in fitting is returned, in a form that narrowFirstPane can take
 * from a pane.
 */
#include "window/WindowFit.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace kestrova {

namespace {

// A property of the root window holding 32-bit numbers (CARDINAL); GDK
// hands them over as longs. Nothing when it is missing or of another form.
std::optional<std::vector<long>> rootCardinals(GdkScreen* screen, const char* name) {
  GdkAtom type = GDK_NONE;
  gint format = 0;
  gint length = 0;
  guchar* data = nullptr;
  if (!gdk_property_get(gdk_screen_get_root_window(screen), gdk_atom_intern_static_string(name),
                        gdk_atom_intern_static_string("CARDINAL"), 0, 1024, FALSE, &type, &format, &length, &data))
    return std::nullopt;
  std::optional<std::vector<long>> values;
  if (format == 32 && data != nullptr) {
    const auto* longs = reinterpret_cast<const long*>(data);
    // The length is in bytes and each value fills a long: with 8-byte longs, 32 bytes give 4
    // values.
    values.emplace(longs, longs + static_cast<std::size_t>(length) / sizeof(long));
  }
  g_free(data);
  return values;
}

}  // namespace

// Each side is cut by itself: 1400x800 in an area of 1280x1000 gives 1280x800.
WindowSize firstWindowSize(WindowSize wanted, WindowSize area) {
  return {std::min(wanted.width, area.width), std::min(wanted.height, area.height)};
}

GdkRectangle screenWorkArea(GdkScreen* screen) {
  GdkRectangle monitor;
  gdk_screen_get_monitor_geometry(screen, gdk_screen_get_primary_monitor(screen), &monitor);
  const auto areas = rootCardinals(screen, "_NET_WORKAREA");
  if (!areas || areas->size() < 4) return monitor;
  const auto desktop = rootCardinals(screen, "_NET_CURRENT_DESKTOP");
  std::size_t d = desktop && !desktop->empty() && (*desktop)[0] >= 0 ? static_cast<std::size_t>((*desktop)[0]) : 0;
  // Each desktop has four values: x, y, width, height. Desktop 2 needs 12 of them; when fewer are
  // there, the first desktop's serve.
  if (4 * d + 4 > areas->size()) d = 0;
  const GdkRectangle work{static_cast<int>((*areas)[4 * d]), static_cast<int>((*areas)[4 * d + 1]),
                          static_cast<int>((*areas)[4 * d + 2]), static_cast<int>((*areas)[4 * d + 3])};
  GdkRectangle both;
  if (work.width <= 0 || work.height <= 0 || !gdk_rectangle_intersect(&monitor, &work, &both)) return monitor;
  return both;
}

int fitWindowToScreen(GtkWindow* window) {
  gint width = 0, height = 0;
  gtk_window_get_default_size(window, &width, &height);
  if (width <= 0 || height <= 0) return 0;  // no size asked for: GTK's own
  const GdkRectangle area = screenWorkArea(gtk_window_get_screen(window));
  const WindowSize first = firstWindowSize({width, height}, {area.width, area.height});
  gtk_window_set_default_size(window, first.width, first.height);
  return width - first.width;
}

void narrowFirstPane(GtkPaned* paned, int by) {
  // Stops at 0, since GTK takes a negative position as unset: 100 less 120 gives 0, not -20.
  if (by > 0) gtk_paned_set_position(paned, std::max(0, gtk_paned_get_position(paned) - by));
}

}  // namespace kestrova
