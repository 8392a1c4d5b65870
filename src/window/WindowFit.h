#pragma once
// The explorer window's first size on the screen it opens on.
//
// The window description asks for a size (its default size); the window
// opens at that size, but no larger than the screen's work area: the part
// of the monitor that the window manager leaves to windows (without its
// panels), read from the root window's _NET_WORKAREA for the current
// desktop (_NET_CURRENT_DESKTOP), within the primary monitor; the whole
// monitor where no window manager publishes one. The window's minimum size
// (its widgets' own) still holds: on a screen smaller than that, GTK keeps
// the minimum.
//
// GUI thread only, after GTK is initialised.

#include <gtk/gtk.h>

namespace kestrova {

struct WindowSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// The size asked for, each side cut to the area's.
WindowSize firstWindowSize(WindowSize wanted, WindowSize area);

// The work area of the screen (see above), in root window coordinates.
GdkRectangle screenWorkArea(GdkScreen* screen);

// Sets the window's default size to its first size; call before it shows.
// Yields how many pixels narrower than asked it opens (0: as asked).
int fitWindowToScreen(GtkWindow* window);

// Takes `by` pixels from the paned's first pane, so that its second pane
// opens that much wider than it would (no further than the first pane's
// own minimum, which GTK keeps). Call before the window shows.
void narrowFirstPane(GtkPaned* paned, int by);

}  // namespace kestrova
