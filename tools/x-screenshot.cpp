// x-screenshot FILE.png: writes the whole X screen (the root window of
// $DISPLAY) to a PNG file. Exit status 0 on success, 1 with a message on
// standard error otherwise.
#include <gdk/gdk.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: x-screenshot FILE.png\n");
    return 1;
  }
  if (!gdk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "x-screenshot: cannot open the display\n");
    return 1;
  }
  GdkWindow* root = gdk_get_default_root_window();
  gint width = 0, height = 0;
  gdk_drawable_get_size(root, &width, &height);
  GdkPixbuf* shot = gdk_pixbuf_get_from_drawable(nullptr, root, gdk_drawable_get_colormap(root), 0, 0, 0, 0,
                                                 width, height);
  if (shot == nullptr) {
    std::fprintf(stderr, "x-screenshot: cannot read the screen\n");
    return 1;
  }
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save(shot, argv[1], "png", &error, nullptr);
  g_object_unref(shot);
  if (!saved) {
    std::fprintf(stderr, "x-screenshot: %s\n", error != nullptr ? error->message : "cannot write the file");
    if (error != nullptr) g_error_free(error);
    return 1;
  }
  return 0;
}
