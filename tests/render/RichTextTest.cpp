/*
 * Checks rich text values from construction through comparison to their printed form. Items built
 * with Text, Tagged and Attachment are checked field by field and compared for equality, then
 * printed with show and parsed again with readM, which must give back an equal value. The last two
 * tests give the reader malformed and very deeply nested input and expect a result that is not ok.
 */
#include <gtest/gtest.h>

#include "RenderTestUtil.h"
#include "render/RichText.h"
#include "support/Read.h"
#include "support/Show.h"

namespace kestrova {
namespace {

using render_test::expectReadsBack;

TEST(RichText, ItemsKeepTheirFields) {
  const RichTextItem t = Text("a");
  EXPECT_TRUE(t.isText());
  EXPECT_EQ(t.text(), "a");
  const RichTextItem g = Tagged("mono", {Text("x"), Text("y")});
  EXPECT_TRUE(g.isTagged());
  EXPECT_EQ(g.tag(), "mono");
  EXPECT_EQ(g.items(), (RichText{Text("x"), Text("y")}));
  EXPECT_TRUE(Tagged("h", {}).items().empty());
  const RichTextItem a = Attachment("Save", "<x/>");
  EXPECT_TRUE(a.isAttachment());
  EXPECT_EQ(a.label(), "Save");
  EXPECT_EQ(a.content(), "<x/>");
}

TEST(RichText, Equality) {
  struct Case {
    RichTextItem a, b;
    bool equal;
  };
  // Comparison follows structure, not the visible text: an extra empty Text makes two otherwise
  // equal lists differ, and an empty attachment is not an empty text although both hold only empty
  // strings.
  const Case cases[] = {
      {Text("a"), Text("a"), true},
      {Text("a"), Text("b"), false},
      {Text("a"), Tagged("a", {}), false},
      {Tagged("r2", {Text("0")}), Tagged("r2", {Text("0")}), true},
      {Tagged("r2", {Text("0")}), Tagged("r3", {Text("0")}), false},
      {Tagged("r2", {Text("0")}), Tagged("r2", {Text("0"), Text("")}), false},
      {Tagged("m", {Tagged("h", {Text("x")})}), Tagged("m", {Tagged("h", {Text("x")})}), true},
      {Tagged("m", {Tagged("h", {Text("x")})}), Tagged("m", {Tagged("h", {Text("y")})}), false},
      {Attachment("l", "c"), Attachment("l", "c"), true},
      {Attachment("l", "c"), Attachment("l", "d"), false},
      {Attachment("l", "c"), Attachment("m", "c"), false},
      {Attachment("", ""), Text(""), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << show(c.a) << " / " << show(c.b);
    // Checked apart from ==, so that the two operators cannot come to disagree.
    EXPECT_EQ(c.a != c.b, !c.equal) << show(c.a) << " / " << show(c.b);
  }
}

TEST(RichText, TextForms) {
  struct Case {
    RichText items;
    std::string text;
  };
  // Characters outside ASCII print as decimal escapes: U+2191 is 8593, hence \8593. When a digit
  // follows, \& ends the escape, as in the third row; without it \85935 would read as one number.
  const Case cases[] = {
      {{}, "[]"},
      {{Text("5\u2191")}, "[Text \"5\\8593\"]"},
      {{Text("12\u2193"), Text("\u21915")}, "[Text \"12\\8595\",Text \"\\8593\\&5\"]"},
      {{Text("a\"b\\c\n")}, "[Text \"a\\\"b\\\\c\\n\"]"},
      {{Tagged("mono", {Text("-----\n\n")})}, "[Tagged \"mono\" [Text \"-----\\n\\n\"]]"},
      {{Tagged("m", {Tagged("h", {}), Attachment("Save as GraphML", "<?xml version='1.0' ?>\n")})},
       "[Tagged \"m\" [Tagged \"h\" [],Attachment \"Save as GraphML\" \"<?xml version='1.0' ?>\\n\"]]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(c.items), c.text);
    expectReadsBack<RichText>(c.text);
    const auto back = readM<RichText>(c.text);
    ASSERT_TRUE(back.ok()) << c.text;
    // expectReadsBack compares only printed text; this compares the values themselves.
    EXPECT_EQ(back.value(), c.items) << c.text;
  }
}

TEST(RichText, ItemsWrapOnlyAsArguments) {
  EXPECT_EQ(show(Text("a")), "Text \"a\"");
  // Precedence 11 is that of a constructor argument, where an item needs parentheses; at 10 it
  // still prints bare.
  EXPECT_EQ(showAt(11, Text("a")), "(Text \"a\")");
  EXPECT_EQ(showAt(10, Attachment("l", "c")), "Attachment \"l\" \"c\"");
  EXPECT_EQ(showAt(11, Tagged("t", {})), "(Tagged \"t\" [])");
  expectReadsBack<RichTextItem>("Tagged \"t\" [Text \"1\",Tagged \"u\" [Text \"\\1234\\&5\"]]");
}

TEST(RichText, ReadingRefusesOtherTexts) {
  for (const char* text : {"Text", "Text a", "Text \"a\" \"b\"", "Tagged \"t\" Text \"a\"",
                           "Tagged \"t\" [Text \"a\"", "Tagged (\"t\") [Tagged \"u\" [] Text \"a\"]",
                           "Attachment \"l\"", "Tagged \"t\" [Tagged \"u\" []] x", "text \"a\"",
                           "[Text \"a\",]", "Tagged \"t\" [Text \"a\" Text \"b\"]"}) {
    EXPECT_FALSE(readM<RichText>(text).ok()) << text;
    EXPECT_FALSE(readM<RichTextItem>(text).ok()) << text;
  }
  // A field must stand in parentheses.
  EXPECT_FALSE(readM<RichTextItem>("Tagged \"t\" Tagged").ok());
}

TEST(RichText, DeepNestingFailsInsteadOfOverflowing) {
  std::string text;
  // The brackets balance, so depth alone makes the read fail.
  for (int i = 0; i < 5000; ++i) text += "Tagged \"t\" [";
  for (int i = 0; i < 5000; ++i) text += "]";
  EXPECT_FALSE(readM<RichTextItem>(text).ok());
}

}  // namespace
}  // namespace kestrova
