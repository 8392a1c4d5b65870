// x-close-window asks a top-level window to close exactly as a window
// manager does when its close button is pressed: it sends the window a
// WM_PROTOCOLS client message carrying WM_DELETE_WINDOW. The window's own
// program decides what to do (GTK emits "delete-event"). Nothing is killed.
//
//   x-close-window WINDOW-ID        (decimal or 0x hexadecimal, as xdotool
//                                    and xwininfo print it)
//   x-close-window --pid PID        every window whose _NET_WM_PID is PID and
//                                    that takes WM_DELETE_WINDOW and is not
//                                    override-redirect (a window manager
//                                    never manages those: GTK's clipboard
//                                    window, say, which a close destroys)
//
// Exit status 0 when at least one message was sent, 1 otherwise.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool takesDeleteWindow(Display* d, Window w, Atom deleteWindow) {
  Atom* protocols = nullptr;
  int count = 0;
  if (XGetWMProtocols(d, w, &protocols, &count) == 0) return false;
  bool found = false;
  for (int i = 0; i < count; ++i) found = found || protocols[i] == deleteWindow;
  XFree(protocols);
  return found;
}

bool hasPid(Display* d, Window w, Atom pidAtom, unsigned long pid) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) != Success)
    return false;
  const bool match = data != nullptr && type == XA_CARDINAL && format == 32 && items == 1 &&
                     *reinterpret_cast<unsigned long*>(data) == pid;
  if (data != nullptr) XFree(data);
  return match;
}

// Whether a window manager may manage the window: not override-redirect.
bool managed(Display* d, Window w) {
  XWindowAttributes a;
  return XGetWindowAttributes(d, w, &a) != 0 && !a.override_redirect;
}

void windowsOfPid(Display* d, Window w, Atom pidAtom, unsigned long pid, std::vector<Window>& out) {
  if (hasPid(d, w, pidAtom, pid) && managed(d, w)) out.push_back(w);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &count) == 0) return;
  for (unsigned int i = 0; i < count; ++i) windowsOfPid(d, children[i], pidAtom, pid, out);
  if (children != nullptr) XFree(children);
}

// A window may go away while it is looked at (a tooltip or a popup menu of
// the program closing): such a window is simply passed over. Other errors
// end the program as Xlib's own handler does.
int ignoreVanishedWindows(Display* d, XErrorEvent* e) {
  if (e->error_code == BadWindow) return 0;
  char text[256];
  XGetErrorText(d, e->error_code, text, sizeof text);
  std::fprintf(stderr, "x-close-window: X error: %s\n", text);
  std::exit(1);
}

void sendDeleteWindow(Display* d, Window w, Atom protocols, Atom deleteWindow) {
  XEvent e;
  std::memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = protocols;
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(deleteWindow);
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &e);
}

}  // namespace

int main(int argc, char** argv) {
  const bool byPid = argc == 3 && std::strcmp(argv[1], "--pid") == 0;
  if (!(argc == 2 || byPid)) {
    std::fprintf(stderr, "usage: x-close-window WINDOW-ID | x-close-window --pid PID\n");
    return 1;
  }
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "x-close-window: cannot open the display\n");
    return 1;
  }
  const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  const Atom deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
  std::vector<Window> targets;
  char* end = nullptr;
  const unsigned long number = std::strtoul(argv[argc - 1], &end, 0);
  if (end == argv[argc - 1] || *end != '\0') {
    std::fprintf(stderr, "x-close-window: not a number: %s\n", argv[argc - 1]);
    XCloseDisplay(d);
    return 1;
  }
  XSetErrorHandler(ignoreVanishedWindows);
  if (byPid)
    windowsOfPid(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WM_PID", False), number, targets);
  else
    targets.push_back(static_cast<Window>(number));
  int sent = 0;
  for (Window w : targets)
    if (takesDeleteWindow(d, w, deleteWindow)) {
      sendDeleteWindow(d, w, protocols, deleteWindow);
      ++sent;
    }
  XCloseDisplay(d);  // flushes the messages
  if (sent == 0) {
    std::fprintf(stderr, "x-close-window: no window that takes WM_DELETE_WINDOW\n");
    return 1;
  }
  return 0;
}
