#pragma once
// Installing the rich-text tags (RichTextTags.h) into a GTK text buffer.
//
// GUI thread only. The window calls `buildTagTable` once for each of its
// text buffers while it builds itself, before any rich text reaches them;
// each buffer must have a tag table of its own that is still empty, since
// the priorities count from 0.

#include <gtk/gtk.h>

#include <string_view>
#include <utility>
#include <vector>

namespace kestrova {

// (GObject property name, string value).
using TagProperty = std::pair<std::string_view, std::string_view>;

// A new tag of that name, in no table yet, with the properties set in list
// order. The caller owns the returned reference.
GtkTextTag* newTag(std::string_view name, const std::vector<TagProperty>& properties);

// Adds the thirteen tags of kRichTextTags to the buffer's own tag table, in
// table order ("mono" gets priority 0, "mutTog" 12). The table owns them.
void buildTagTable(GtkTextBuffer* buffer);

}  // namespace kestrova
