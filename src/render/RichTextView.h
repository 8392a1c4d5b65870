#pragma once
// Drawing rich text into a GTK text view.
//
// GUI thread only. Rich text reaches the GUI thread complete, inside a reply
// taken from the reply mailbox; these operations only read it. Everything
// goes in at the buffer's cursor (its "insert" mark), which moves on after
// every insertion, so consecutive items and consecutive calls follow one
// another as long as nothing else moves the cursor.
//
//   * `Text`: inserted as it stands (UTF-8).
//   * `Tagged` n items: the items are rendered between two marks, then the
//     tag named n is applied over exactly their text (inner tags before
//     outer ones; the table's priorities decide what shows). A name that the
//     buffer's tag table lacks leaves the text untagged, logs a warning and
//     rendering goes on.
//   * `Attachment` label content: a button with the label at a child anchor
//     (one character place, U+FFFC) in this view; a click saves a copy of the
//     content through a save dialog (AttachmentSave.h).

#include <gtk/gtk.h>

#include "render/RichText.h"

namespace kestrova {

// Empties the buffer (text, tags and anchors; the cursor goes to the start),
// then renderRichTextAppend. The emptying is not part of the user action.
void renderRichText(GtkTextView* view, const RichText& items);

// The items in order at the cursor, inside one user action of the buffer.
void renderRichTextAppend(GtkTextView* view, const RichText& items);

// One item at the cursor.
void renderRichTextItem(GtkTextView* view, const RichTextItem& item);

}  // namespace kestrova
