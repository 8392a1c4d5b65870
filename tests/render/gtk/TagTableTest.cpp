/*
 * Builds the tag table on fresh text buffers and reads the tags back through their GObject
 * properties. One test compares names, priorities, fonts and colours with a table of expected
 * looks, another checks that buffers don't share a table, and the last exercises newTag alone.
 * They need GTK initialised but no window.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "GtkTestSupport.h"
#include "TestSupport.h"
#include "render/RichTextTags.h"
#include "render/TagTable.h"

namespace kestrova {
namespace {

using testsupport::initGtkForTests;
using testsupport::Watchdog;

// g_object_get hands out a copy of the string, which is freed here; a null value reads as an empty
// string.
std::string stringProperty(GObject* object, const char* name) {
  gchar* value = nullptr;
  g_object_get(object, name, &value, nullptr);
  std::string out = value ? value : "";
  g_free(value);
  return out;
}

bool boolProperty(GObject* object, const char* name) {
  // GLib writes a gboolean, which is as wide as an int, so the address of a C++ bool would not do.
  gboolean value = FALSE;
  g_object_get(object, name, &value, nullptr);
  return value;
}

TEST(TagTable, ThirteenTagsInPriorityOrderWithTheirLooks) {
  Watchdog watchdog;
  ASSERT_TRUE(initGtkForTests());
  GtkTextBuffer* buffer = gtk_text_buffer_new(nullptr);
  buildTagTable(buffer);
  GtkTextTagTable* table = gtk_text_buffer_get_tag_table(buffer);
  EXPECT_EQ(gtk_text_tag_table_get_size(table), 13);

  struct Expected {
    const char* name;
    const char* font;  // null: no font set
    const char* foreground;
    const char* background;
  };
  // The order of the rows matters: a tag's index here is its expected priority. GTK gives each
  // added tag the highest priority so far, so the rows follow the order of adding.
  const Expected expected[] = {
      {"mono", "Monospace", nullptr, nullptr},        {"r2", nullptr, "brown", nullptr},
      {"r3", nullptr, "black", nullptr},              {"h", "Monospace bold", nullptr, nullptr},
      {"bit0", nullptr, "gray", nullptr},             {"bit1", nullptr, "brown", nullptr},
      {"none", nullptr, nullptr, nullptr},            {"conserved", nullptr, "brown", nullptr},
      {"notConserved", nullptr, "gray", nullptr},     {"highlight", nullptr, nullptr, "yellow"},
      {"highlight2", nullptr, nullptr, "#d0d0ff"},    {"unlikely", "Monospace bold", nullptr, nullptr},
      {"mutTog", nullptr, "red", nullptr},
  };
  int priority = 0;
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    GtkTextTag* tag = gtk_text_tag_table_lookup(table, e.name);
    ASSERT_NE(tag, nullptr);
    // Where tags overlap, the higher priority wins: h at 3 beats mono at 0, so its bold weight
    // shows inside mono text.
    EXPECT_EQ(gtk_text_tag_get_priority(tag), priority++);
    GObject* o = G_OBJECT(tag);
    // The "-set" properties tell a value given on purpose from a default, which reading the value
    // alone could not; "none" must have all three off.
    EXPECT_EQ(boolProperty(o, "family-set"), e.font != nullptr);
    if (e.font) {
      EXPECT_EQ(stringProperty(o, "family"), "Monospace");
      gint weight = 0;
      g_object_get(o, "weight", &weight, nullptr);
      // The weight is derived from the font text: "Monospace bold" expects the bold weight, plain
      // "Monospace" the normal one.
      EXPECT_EQ(weight, std::string(e.font).find("bold") != std::string::npos ? PANGO_WEIGHT_BOLD
                                                                                : PANGO_WEIGHT_NORMAL);
    }
    EXPECT_EQ(boolProperty(o, "foreground-set"), e.foreground != nullptr);
    EXPECT_EQ(boolProperty(o, "background-set"), e.background != nullptr);
    if (e.foreground) {
      GdkColor want, got;
      ASSERT_TRUE(gdk_color_parse(e.foreground, &want));
      GdkColor* c = nullptr;
      // The property returns an allocated copy, so the colour is saved in `got` before the copy is
      // freed.
      g_object_get(o, "foreground-gdk", &c, nullptr);
      ASSERT_NE(c, nullptr);
      got = *c;
      gdk_color_free(c);
      EXPECT_TRUE(gdk_color_equal(&want, &got));
    }
    if (e.background) {
      GdkColor want;
      ASSERT_TRUE(gdk_color_parse(e.background, &want));
      GdkColor* c = nullptr;
      g_object_get(o, "background-gdk", &c, nullptr);
      ASSERT_NE(c, nullptr);
      EXPECT_TRUE(gdk_color_equal(&want, c));
      gdk_color_free(c);
    }
  }
  // The shared table names the same tags in the same order.
  ASSERT_EQ(kRichTextTags.size(), std::size(expected));
  for (std::size_t i = 0; i < kRichTextTags.size(); ++i) EXPECT_EQ(kRichTextTags[i].name, expected[i].name);
  g_object_unref(buffer);
}

TEST(TagTable, EveryBufferGetsItsOwnTags) {
  Watchdog watchdog;
  ASSERT_TRUE(initGtkForTests());
  // All five buffers stay alive until the end, so different table addresses really mean different
  // tables.
  std::vector<GtkTextBuffer*> buffers;
  for (int i = 0; i < 5; ++i) {
    buffers.push_back(gtk_text_buffer_new(nullptr));
    buildTagTable(buffers.back());
  }
  for (GtkTextBuffer* b : buffers) {
    GtkTextTagTable* table = gtk_text_buffer_get_tag_table(b);
    EXPECT_EQ(gtk_text_tag_table_get_size(table), 13);
    EXPECT_EQ(gtk_text_tag_get_priority(gtk_text_tag_table_lookup(table, "mutTog")), 12);
    // The first buffer is compared with the last and the others with the first, so no table is
    // compared with itself.
    EXPECT_NE(table, gtk_text_buffer_get_tag_table(buffers.front() == b ? buffers.back() : buffers.front()));
  }
  for (GtkTextBuffer* b : buffers) g_object_unref(b);
}

TEST(TagTable, NewTagSetsItsPropertiesInOrder) {
  Watchdog watchdog;
  ASSERT_TRUE(initGtkForTests());
  // The foreground is given twice to show the order: blue, set after red, must be what remains.
  GtkTextTag* tag = newTag("t", {{"foreground", "red"}, {"foreground", "blue"}, {"background", "yellow"}});
  EXPECT_EQ(stringProperty(G_OBJECT(tag), "name"), "t");
  GdkColor blue;
  ASSERT_TRUE(gdk_color_parse("blue", &blue));
  GdkColor* c = nullptr;
  g_object_get(G_OBJECT(tag), "foreground-gdk", &c, nullptr);
  EXPECT_TRUE(gdk_color_equal(&blue, c));
  gdk_color_free(c);
  EXPECT_TRUE(boolProperty(G_OBJECT(tag), "background-set"));
  // The tag was never added to a table, so the test drops the reference itself.
  g_object_unref(tag);
  // An empty property list still gives a valid tag, with no foreground set.
  GtkTextTag* bare = newTag("bare", {});
  EXPECT_FALSE(boolProperty(G_OBJECT(bare), "foreground-set"));
  g_object_unref(bare);
}

}  // namespace
}  // namespace kestrova
