/*
 * Loads the window description and words the errors for objects that are missing or of the wrong
 * class.
 */
#include "window/WidgetLookup.h"

namespace kestrova {

GtkBuilder* loadUiDescription(const std::string& path) {
  GtkBuilder* builder = gtk_builder_new();
  GError* error = nullptr;
  if (gtk_builder_add_from_file(builder, path.c_str(), &error) == 0) {
    // The text is copied because the error is freed, and the builder released, before failWith
    // leaves the function.
    std::string message = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    g_object_unref(builder);
    failWith(path + ": " + message);
  }
  return builder;
}

void failMissingObject(const char* id) {
  failWith(std::string("Viewer.ui: no object \"") + id + "\"");
}

void failObjectClass(const char* id, GObject* object, GType wanted) {
  failWith(std::string("Viewer.ui: object \"") + id + "\" is a " + G_OBJECT_TYPE_NAME(object) + ", not a " +
           g_type_name(wanted));
}

}  // namespace kestrova
