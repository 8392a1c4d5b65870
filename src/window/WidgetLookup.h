#pragma once
// Loading the window description and looking its objects up by name, with
// their classes checked.
//
// `need<T>(builder, "id")` yields the object of that name as a T, or throws
// an Error naming the object and the class: a missing object or one of
// another class stops the window's construction at once, instead of
// surfacing later as a distant GTK critical. A subclass of T is accepted (a
// GtkToggleButton serves as a GtkButton).
//
// GUI thread only. The builder owns the objects it made: keep it alive for
// as long as they are used.

#include <gtk/gtk.h>

#include <string>

#include "support/Error.h"

namespace kestrova {

// The GType of each GTK class the window looks up.
template <class T>
GType gtkTypeOf();
template <> inline GType gtkTypeOf<GtkWindow>() { return GTK_TYPE_WINDOW; }
template <> inline GType gtkTypeOf<GtkStatusbar>() { return GTK_TYPE_STATUSBAR; }
template <> inline GType gtkTypeOf<GtkButton>() { return GTK_TYPE_BUTTON; }
template <> inline GType gtkTypeOf<GtkLabel>() { return GTK_TYPE_LABEL; }
template <> inline GType gtkTypeOf<GtkEntry>() { return GTK_TYPE_ENTRY; }
template <> inline GType gtkTypeOf<GtkTreeView>() { return GTK_TYPE_TREE_VIEW; }
template <> inline GType gtkTypeOf<GtkTextBuffer>() { return GTK_TYPE_TEXT_BUFFER; }
template <> inline GType gtkTypeOf<GtkTextView>() { return GTK_TYPE_TEXT_VIEW; }
template <> inline GType gtkTypeOf<GtkCheckButton>() { return GTK_TYPE_CHECK_BUTTON; }
template <> inline GType gtkTypeOf<GtkRadioButton>() { return GTK_TYPE_RADIO_BUTTON; }
template <> inline GType gtkTypeOf<GtkPaned>() { return GTK_TYPE_PANED; }

// A new builder holding the objects of the UI description file; throws an
// Error with GLib's message when the file cannot be read or is no valid
// description. The caller owns the returned reference.
GtkBuilder* loadUiDescription(const std::string& path);

// Throws Error "Viewer.ui: no object \"<id>\"" or
// "Viewer.ui: object \"<id>\" is a <class>, not a <T's class>".
[[noreturn]] void failMissingObject(const char* id);
[[noreturn]] void failObjectClass(const char* id, GObject* object, GType wanted);

template <class T>
T* need(GtkBuilder* builder, const char* id) {
  GObject* object = gtk_builder_get_object(builder, id);
  if (object == nullptr) failMissingObject(id);
  const GType wanted = gtkTypeOf<T>();
  if (!g_type_check_instance_is_a(reinterpret_cast<GTypeInstance*>(object), wanted))
    failObjectClass(id, object, wanted);
  return reinterpret_cast<T*>(object);
}

}  // namespace kestrova
