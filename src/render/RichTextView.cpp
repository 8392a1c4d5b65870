/*
 * Draws rich text by walking the items recursively and inserting each at the buffer's cursor.
 * renderItem chooses by kind and renderTagged calls it again for the nested items, so an inner tag
 * is applied before the one around it. No position is handed from call to call: the cursor is the
 * shared state, and each insertion moves it on. The view travels beside the buffer because an
 * attachment's button is added to a view.
 */
#include "render/RichTextView.h"

#include "render/AttachmentSave.h"
#include "support/Logging.h"

namespace kestrova {

namespace {

// A change to the buffer's text makes earlier iterators invalid, so the position is read from the
// insert mark anew for each use.
GtkTextIter cursorIter(GtkTextBuffer* buffer) {
  GtkTextIter at;
  gtk_text_buffer_get_iter_at_mark(buffer, &at, gtk_text_buffer_get_insert(buffer));
  return at;
}

// Declared ahead because renderTagged and renderItem call each other.
void renderItem(GtkTextView* view, GtkTextBuffer* buffer, const RichTextItem& item);

void renderTagged(GtkTextView* view, GtkTextBuffer* buffer, const RichTextItem& item) {
  GtkTextIter at = cursorIter(buffer);
  // Text inserted at the cursor lands between the two marks: the start mark
  // keeps left gravity and stays before it, the end mark moves after it.
  GtkTextMark* start = gtk_text_buffer_create_mark(buffer, nullptr, &at, TRUE);
  GtkTextMark* end = gtk_text_buffer_create_mark(buffer, nullptr, &at, FALSE);
  for (const RichTextItem& inner : item.items()) renderItem(view, buffer, inner);
  // The range is read back from the marks only now, since marks survive the insertions above and
  // iterators do not.
  GtkTextIter from, to;
  gtk_text_buffer_get_iter_at_mark(buffer, &from, start);
  gtk_text_buffer_get_iter_at_mark(buffer, &to, end);
  GtkTextTag* tag = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer), item.tag().c_str());
  if (tag != nullptr) {
    gtk_text_buffer_apply_tag(buffer, tag, &from, &to);
  } else {
    msgWarning("renderRichTextItem: no text tag named " + item.tag() + "; the text stays untagged");
  }
  // Marks belong to the buffer and would stay in it after this call, two for each tagged item
  // drawn.
  gtk_text_buffer_delete_mark(buffer, start);
  gtk_text_buffer_delete_mark(buffer, end);
}

void renderAttachment(GtkTextView* view, GtkTextBuffer* buffer, const RichTextItem& item) {
  GtkWidget* button = newAttachmentButton(item.label(), item.content());
  GtkTextIter at = cursorIter(buffer);
  // The anchor goes in at the cursor, and the insert mark moves past it, so the next item follows
  // the button.
  GtkTextChildAnchor* anchor = gtk_text_buffer_create_child_anchor(buffer, &at);
  gtk_text_view_add_child_at_anchor(view, button, anchor);
}

void renderItem(GtkTextView* view, GtkTextBuffer* buffer, const RichTextItem& item) {
  switch (item.kind()) {
    case RichTextItem::Kind::Text:
      // The length counts bytes, not characters: an arrow such as "→" counts as 3.
      gtk_text_buffer_insert_at_cursor(buffer, item.text().data(), static_cast<gint>(item.text().size()));
      return;
    case RichTextItem::Kind::Tagged:
      renderTagged(view, buffer, item);
      return;
    case RichTextItem::Kind::Attachment:
      renderAttachment(view, buffer, item);
      return;
  }
}

}  // namespace

void renderRichText(GtkTextView* view, const RichText& items) {
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(view), "", 0);
  renderRichTextAppend(view, items);
}

void renderRichTextAppend(GtkTextView* view, const RichText& items) {
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
  gtk_text_buffer_begin_user_action(buffer);
  for (const RichTextItem& item : items) renderItem(view, buffer, item);
  gtk_text_buffer_end_user_action(buffer);
}

void renderRichTextItem(GtkTextView* view, const RichTextItem& item) {
  renderItem(view, gtk_text_view_get_buffer(view), item);
}

}  // namespace kestrova
