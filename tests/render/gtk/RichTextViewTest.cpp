/*
 * Renders lists of rich-text items into a real text view and reads the buffer back to see what
 * arrived. The fixture's readers turn the buffer into values that are easy to compare: its text,
 * the character ranges of one tag, the number of tagged characters and the number of marks. The
 * tests cover full rendering, which replaces the content, and appending, which inserts at the
 * cursor.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "GtkTestSupport.h"
#include "TextViewFixture.h"
#include "TestSupport.h"
#include "render/RichTextView.h"
#include "render/TagTable.h"
#include "support/Logging.h"

namespace kestrova {
namespace {

using testsupport::initGtkForTests;
using testsupport::Watchdog;

// A text view in a shown window; counts its marks once set up.
class ViewFixture : public testsupport::TextViewTest {
 protected:
  void SetUp() override {
    TextViewTest::SetUp();
    // A buffer has marks before anything is rendered, its cursor among them, so the tests compare
    // with this count instead of zero.
    baselineMarks_ = markCount();
  }

  std::string text() const {
    GtkTextIter a, b;
    gtk_text_buffer_get_bounds(buffer(), &a, &b);
    // A slice keeps one character for each embedded object, unlike gtk_text_buffer_get_text, so
    // positions in the result agree with buffer offsets.
    gchar* t = gtk_text_buffer_get_slice(buffer(), &a, &b, TRUE);  // anchors as U+FFFC
    std::string out = t;
    g_free(t);
    return out;
  }

  // The text that carries the tag, as "[from,to)" ranges in characters.
  std::string tagRanges(const char* name) const {
    // The name must be one the table holds: the lookup gives null for others, and
    // gtk_text_iter_has_tag needs a real tag.
    GtkTextTag* tag = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer()), name);
    std::string out;
    int from = -1;
    GtkTextIter it;
    gtk_text_buffer_get_start_iter(buffer(), &it);
    // The end position is visited too, with `on` forced to false there, so a run that reaches the
    // end of the buffer is still closed. For a tag on characters 2 to 6, `from` becomes 2 and
    // "[2,7)" is written at offset 7.
    for (;; gtk_text_iter_forward_char(&it)) {
      const bool on = !gtk_text_iter_is_end(&it) && gtk_text_iter_has_tag(&it, tag);
      const int at = gtk_text_iter_get_offset(&it);
      if (on && from < 0) from = at;
      if (!on && from >= 0) {
        out += "[" + std::to_string(from) + "," + std::to_string(at) + ")";
        from = -1;
      }
      if (gtk_text_iter_is_end(&it)) break;
    }
    return out;
  }

  // Tags on any character of the buffer.
  int taggedCharacters() const {
    int n = 0;
    GtkTextIter it;
    gtk_text_buffer_get_start_iter(buffer(), &it);
    while (!gtk_text_iter_is_end(&it)) {
      GSList* tags = gtk_text_iter_get_tags(&it);
      if (tags) ++n;
      g_slist_free(tags);
      gtk_text_iter_forward_char(&it);
    }
    return n;
  }

  // Every mark in the buffer, the view's own included.
  int markCount() const {
    int n = 0;
    GtkTextIter it;
    gtk_text_buffer_get_start_iter(buffer(), &it);
    // The body runs for the end position before the loop breaks, because marks can sit behind the
    // last character, and in an empty buffer that is the one position.
    for (;; gtk_text_iter_forward_char(&it)) {
      GSList* marks = gtk_text_iter_get_marks(&it);
      n += static_cast<int>(g_slist_length(marks));
      g_slist_free(marks);
      if (gtk_text_iter_is_end(&it)) break;
    }
    return n;
  }

  int baselineMarks_ = 0;
};

TEST_F(ViewFixture, TextAndNestedTags) {
  Watchdog watchdog;
  // Offsets count characters, not bytes: the arrow takes three bytes in UTF-8 but one place. So
  // "cd" is at 2 and 3, the arrow and "f" at 4 and 5, and "g" at 6, which gives mono [2,7) around
  // h [4,6).
  renderRichText(view_, {Text("ab"), Tagged("mono", {Text("cd"), Tagged("h", {Text("\u2191f")}), Text("g")}),
                         Tagged("r2", {}), Text(""), Text("z")});
  EXPECT_EQ(text(), "abcd\u2191fgz");
  EXPECT_EQ(tagRanges("mono"), "[2,7)");
  EXPECT_EQ(tagRanges("h"), "[4,6)");
  EXPECT_EQ(tagRanges("r2"), "");
  EXPECT_EQ(markCount(), baselineMarks_);

  // A new rendering replaces everything.
  renderRichText(view_, {Tagged("bit1", {Text("1")})});
  EXPECT_EQ(text(), "1");
  EXPECT_EQ(tagRanges("bit1"), "[0,1)");
  EXPECT_EQ(tagRanges("mono"), "");
  renderRichText(view_, {});
  EXPECT_EQ(text(), "");
}

TEST_F(ViewFixture, AMissingTagLeavesTheTextUntagged) {
  Watchdog watchdog;
  LogCapture log;
  // The unknown outer tag must not stop the inner one: "ab" stays bare, "c" at 2 gets r3 and "d"
  // at 3 gets r2, two tagged characters in all.
  renderRichText(view_, {Tagged("noSuchTag", {Text("ab"), Tagged("r3", {Text("c")})}), Tagged("r2", {Text("d")})});
  EXPECT_EQ(text(), "abcd");
  EXPECT_EQ(tagRanges("r3"), "[2,3)");
  EXPECT_EQ(tagRanges("r2"), "[3,4)");
  EXPECT_EQ(taggedCharacters(), 2);
  EXPECT_EQ(markCount(), baselineMarks_);
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{"renderRichTextItem: no text tag named noSuchTag; the text stays untagged"});
}

TEST_F(ViewFixture, AnAttachmentIsAButtonAtOneCharacterPlace) {
  Watchdog watchdog;
  renderRichText(view_, {Text("a"), Attachment("Save as GraphML", "<x/>"), Text("b")});
  EXPECT_EQ(text(), "a\uFFFCb");
  GtkTextIter at;
  gtk_text_buffer_get_iter_at_offset(buffer(), &at, 1);
  GtkTextChildAnchor* anchor = gtk_text_iter_get_child_anchor(&at);
  ASSERT_NE(anchor, nullptr);
  GList* widgets = gtk_text_child_anchor_get_widgets(anchor);
  ASSERT_EQ(g_list_length(widgets), 1u);
  GtkWidget* button = GTK_WIDGET(widgets->data);
  // This frees the list cells only; the button stays alive in the view.
  g_list_free(widgets);
  ASSERT_TRUE(GTK_IS_BUTTON(button));
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(button)), "Save as GraphML");
  EXPECT_TRUE(gtk_widget_get_visible(button));
  EXPECT_EQ(gtk_widget_get_parent(button), GTK_WIDGET(view_));
}

TEST_F(ViewFixture, AppendInsertsAtTheCursor) {
  Watchdog watchdog;
  renderRichText(view_, {Text("head"), Text("tail")});
  renderRichTextAppend(view_, {Text("+")});
  EXPECT_EQ(text(), "headtail+");
  // The user puts the cursor after "head".
  GtkTextIter at;
  gtk_text_buffer_get_iter_at_offset(buffer(), &at, 4);
  gtk_text_buffer_place_cursor(buffer(), &at);
  // Each insertion leaves the cursor behind its text, so it moves from 4 to 6, 7 and 8 and the
  // pieces land in order.
  renderRichTextAppend(view_, {Tagged("r3", {Text("12")})});
  renderRichTextAppend(view_, {Text("3")});
  renderRichTextItem(view_, Text("4"));
  EXPECT_EQ(text(), "head1234tail+");
  EXPECT_EQ(tagRanges("r3"), "[4,6)");
  renderRichTextAppend(view_, {});
  EXPECT_EQ(text(), "head1234tail+");
}

TEST_F(ViewFixture, OneUserActionPerAppend) {
  Watchdog watchdog;
  int begins = 0;
  g_signal_connect_swapped(buffer(), "begin-user-action", G_CALLBACK(+[](int* n) { ++*n; }), &begins);
  renderRichText(view_, {Text("a"), Text("b")});
  renderRichTextAppend(view_, {Text("c")});
  // Three items but two calls: the signal is counted once per call, not per item.
  EXPECT_EQ(begins, 2);
}

}  // namespace
}  // namespace kestrova
