/*
 * Lets the user save a button's attachment to a chosen file. A click copies the label and content,
 * runs a modal chooser and hands its answer to `finishAttachmentSave`, which writes the bytes and
 * shows a second dialog on failure. File errors travel back as text in an optional, while
 * exceptions end in the click handler, where they are logged.
 */
#include "render/AttachmentSave.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <system_error>

#include "support/Logging.h"

namespace kestrova {

namespace {

// Allocated for each button and owned by its signal closure, which frees it through
// `destroyCopies`.
struct SaveCopies {
  std::string label;
  std::string content;
};

void destroyCopies(gpointer data, GClosure*) { delete static_cast<SaveCopies*>(data); }

void showSaveFailure(const std::string& title, const std::string& text) {
  // The text goes in as an argument to "%s", so a percent sign in a file name is not taken as a
  // format directive.
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

// The title of the window the widget lies in; empty when it lies in none,
// or the window has no title.
std::string windowTitleOf(GtkWidget* widget) {
  // For a widget outside any window GTK returns its topmost ancestor, possibly the widget itself,
  // hence the checks before it is used as a window.
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  const gchar* title = gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top) ? gtk_window_get_title(GTK_WINDOW(top))
                                                                         : nullptr;
  return title != nullptr ? title : "";
}

void onAttachmentClicked(GtkButton* button, gpointer data) {
  // Copies: destroying the button during the dialog releases `data`.
  const SaveCopies copies = *static_cast<const SaveCopies*>(data);
  // The caller is GTK's C code, which an exception must not unwind through.
  try {
    // Read before the dialog runs, while the button is sure to exist.
    const std::string window = windowTitleOf(GTK_WIDGET(button));
    runAttachmentSave(copies.label, copies.content, window.empty() ? copies.label : window);
  } catch (const std::exception& e) {
    msgError(std::string("Attachment save failed: ") + e.what());
  } catch (...) {
    msgError("Attachment save failed");
  }
}

// While the chooser runs: the question it asks before it replaces a file,
// which GTK shows untitled (a message dialog over the chooser), takes the
// chooser's title as it is realized, before it shows.
gboolean titleChoosersQuestion(GSignalInvocationHint*, guint, const GValue* params, gpointer chooser) {
  // The hook sees every widget that is realized, with the emitting widget as the first parameter;
  // the type and parent tests pick out the chooser's own question.
  auto* shown = static_cast<GObject*>(g_value_get_object(&params[0]));
  if (GTK_IS_MESSAGE_DIALOG(shown) && gtk_window_get_transient_for(GTK_WINDOW(shown)) == GTK_WINDOW(chooser)) {
    const gchar* title = gtk_window_get_title(GTK_WINDOW(shown));
    if (title == nullptr || *title == '\0')
      gtk_window_set_title(GTK_WINDOW(shown), gtk_window_get_title(GTK_WINDOW(chooser)));
  }
  return TRUE;  // stays until the chooser has run
}

// The error number comes as an argument, so it is read before the string work here can change
// `errno`. A missing directory gives "open: No such file or directory".
std::string reasonOf(const char* step, int error) {
  return std::string(step) + ": " + std::generic_category().message(error);
}

}  // namespace

GtkWidget* newAttachmentButton(const std::string& label, const std::string& content) {
  GtkWidget* button = gtk_button_new_with_label(label.c_str());
  g_signal_connect_data(button, "clicked", G_CALLBACK(onAttachmentClicked), new SaveCopies{label, content},
                        destroyCopies, GConnectFlags(0));
  gtk_widget_show_all(button);
  return button;
}

void runAttachmentSave(const std::string& label, const std::string& content, const std::string& errorTitle) {
  GtkWidget* dialog = GTK_WIDGET(g_object_new(GTK_TYPE_FILE_CHOOSER_DIALOG, nullptr));
  gtk_window_set_title(GTK_WINDOW(dialog), label.c_str());
  gtk_file_chooser_set_action(GTK_FILE_CHOOSER(dialog), GTK_FILE_CHOOSER_ACTION_SAVE);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Save", GTK_RESPONSE_OK);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Cancel", GTK_RESPONSE_CANCEL);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
  // The lookup by name needs the widget class to be initialized, which creating the dialog has
  // ensured.
  const guint realize = g_signal_lookup("realize", GTK_TYPE_WIDGET);
  const gulong titling = g_signal_add_emission_hook(realize, 0, titleChoosersQuestion, dialog, nullptr);
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  // The hook holds the bare dialog pointer, so it must go before the dialog is destroyed.
  g_signal_remove_emission_hook(realize, titling);
  std::optional<std::string> name;
  // Null when nothing is chosen or the choice has no local path; otherwise the string is ours to
  // free.
  if (gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
    name = chosen;
    g_free(chosen);
  }
  gtk_widget_destroy(dialog);
  finishAttachmentSave(errorTitle, response, name, content);
}

void finishAttachmentSave(const std::string& errorTitle, gint response, const std::optional<std::string>& name,
                          const std::string& content) {
  // Both tests matter: a cancelled chooser can still report a selected name.
  if (response != GTK_RESPONSE_OK || !name) return;
  if (const auto failure = writeFileBytes(*name, content)) {
    // File names are bytes; the dialog shows UTF-8.
    gchar* shown = g_filename_display_name(name->c_str());
    const std::string text = saveFailureText(shown, *failure);
    g_free(shown);
    showSaveFailure(errorTitle, text);
  }
}

std::optional<std::string> writeFileBytes(const std::string& fileName, const std::string& bytes) {
  // The umask narrows mode 0666 for a new file. Empty content still creates or empties the file,
  // as the loop below then does not run.
  const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return reasonOf("open", errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may take fewer bytes than offered: if 4 of 10 are taken, the next call offers the 6
    // from offset 4.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      // Interrupted by a signal before anything was written, so the same range is tried again.
      if (errno == EINTR) continue;
      // Saved first because `close` may overwrite `errno`.
      const int error = errno;
      ::close(fd);
      return reasonOf("write", error);
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so success is not claimed before this.
  if (::close(fd) != 0) return reasonOf("close", errno);
  return std::nullopt;
}

// The reason already names the failed step, as in: Could not save "a.txt": open: Permission
// denied.
std::string saveFailureText(const std::string& fileName, const std::string& reason) {
  return "Could not save \"" + fileName + "\": " + reason;
}

}  // namespace kestrova
