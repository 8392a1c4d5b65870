#pragma once
// The attachment button of rich text and its save dialog.
//
// GUI thread only. A click runs the save action: a file chooser dialog
// titled with the label (buttons "Save", answering OK, then "Cancel"; it asks
// before overwriting an existing file, in a question titled as it is) runs
// modally; when it answers OK with
// a local file name, the content's UTF-8 bytes are written to exactly that
// name, creating or truncating the file. Any other answer, or no name,
// writes nothing. A file that cannot be opened, written or closed shows a
// modal error dialog naming the file and the reason, titled as the window
// the button lies in is, as the window's other error dialogs are (the
// explorer's: "Population explorer: Copy21W:DIR"; the label where that
// window has no title); nothing is thrown through GTK.
//
// The button's handler owns its own copies of label and content, and the
// save action works on copies taken when it starts: the window's timers keep
// running while the dialog is open, and a re-render that destroys the
// button meanwhile does not disturb the save.

#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace kestrova {

// A shown button with the label whose "clicked" handler runs the save
// action for the content. The caller places it (a floating reference).
GtkWidget* newAttachmentButton(const std::string& label, const std::string& content);

// The save action itself: the dialog (titled `label`), the write and the
// error dialog (titled `errorTitle`).
void runAttachmentSave(const std::string& label, const std::string& content, const std::string& errorTitle);

// The end of the save action, once the dialog has answered: writes the
// content when the response is OK and a name came back, else nothing;
// shows the error dialog, titled `errorTitle`, when the write fails.
void finishAttachmentSave(const std::string& errorTitle, gint response, const std::optional<std::string>& name,
                          const std::string& content);

// Writes the bytes to the file of that name (created, or truncated when it
// exists). Nothing on success; otherwise the reason, such as "Permission
// denied", with the step that failed.
std::optional<std::string> writeFileBytes(const std::string& fileName, const std::string& bytes);

// The error dialog's text for a file that could not be saved.
std::string saveFailureText(const std::string& fileName, const std::string& reason);

}  // namespace kestrova
