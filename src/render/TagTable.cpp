/*
 * Turns the constant style table into GTK tags and adds them to a buffer's tag table. GTK gives
 * each added tag the highest priority so far, so the loop must keep the table's order.
 */
#include "render/TagTable.h"

#include <string>

#include "render/RichTextTags.h"

namespace kestrova {

GtkTextTag* newTag(std::string_view name, const std::vector<TagProperty>& properties) {
  const std::string tagName(name);
  GtkTextTag* tag = gtk_text_tag_new(tagName.c_str());
  for (const auto& [property, value] : properties) {
    // GObject needs null-terminated strings, which a string_view does not promise, hence the
    // copies.
    const std::string p(property), v(value);
    g_object_set(G_OBJECT(tag), p.c_str(), v.c_str(), nullptr);
  }
  return tag;
}

void buildTagTable(GtkTextBuffer* buffer) {
  GtkTextTagTable* table = gtk_text_buffer_get_tag_table(buffer);
  for (const TagStyle& style : kRichTextTags) {
    std::vector<TagProperty> properties;
    // A style without a property gets an empty list, so no property is set under an empty name.
    if (!style.property.empty()) properties.emplace_back(style.property, style.value);
    GtkTextTag* tag = newTag(style.name, properties);
    gtk_text_tag_table_add(table, tag);
    g_object_unref(tag);  // the table holds its own reference
  }
}

}  // namespace kestrova
