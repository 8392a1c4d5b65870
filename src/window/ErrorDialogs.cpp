#include "window/ErrorDialogs.h"

namespace kestrova {

namespace {

// True while a modal dialog of the program other than `main` is shown (an
// error dialog, the save chooser and the dialogs it opens). Popup menus and
// other grabs hold nothing back.
bool modalDialogShown(GtkWindow* main) {
  GList* windows = gtk_window_list_toplevels();
  bool shown = false;
  for (GList* w = windows; w != nullptr && !shown; w = w->next) {
    GtkWindow* window = GTK_WINDOW(w->data);
    shown = window != main && gtk_widget_get_visible(GTK_WIDGET(window)) && gtk_window_get_modal(window) &&
            gtk_window_get_window_type(window) == GTK_WINDOW_TOPLEVEL;
  }
  g_list_free(windows);
  return shown;
}

}  // namespace

ErrorDialogs::~ErrorDialogs() {
  if (shown_ != nullptr) {
    g_signal_handlers_disconnect_by_data(shown_, this);
    gtk_widget_destroy(shown_);
  }
}

bool ErrorDialogs::showNext() {
  if (waiting_.empty() || shown_ != nullptr || modalDialogShown(parent_)) return false;
  shown_ = gtk_message_dialog_new(parent_, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                  waiting_.front().c_str());
  waiting_.pop_front();
  if (const gchar* title = gtk_window_get_title(parent_)) gtk_window_set_title(GTK_WINDOW(shown_), title);
  g_signal_connect(shown_, "response", G_CALLBACK(&ErrorDialogs::onResponse), this);
  g_signal_connect(shown_, "destroy", G_CALLBACK(&ErrorDialogs::onDestroy), this);
  gtk_widget_show(shown_);
  return true;
}

void ErrorDialogs::onResponse(GtkDialog* dialog, gint, gpointer) { gtk_widget_destroy(GTK_WIDGET(dialog)); }

void ErrorDialogs::onDestroy(GtkWidget*, gpointer self) { static_cast<ErrorDialogs*>(self)->shown_ = nullptr; }

}  // namespace kestrova
