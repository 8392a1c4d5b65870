/*
 * Checks how a tree of elements, attributes and text is built, compared and printed as XML. The
 * helper functions build the trees, which keep raw characters; escaping and indentation are added
 * when printing.
 */
#include "analysis/XmlTree.h"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

XmlName plain(std::string local) { return XmlName{std::move(local), {}}; }
XmlName prefixed(std::string prefix, std::string local) { return XmlName{std::move(local), std::move(prefix)}; }
// The attribute name is stored whole as a local name without a prefix, even for xmlns:y.
XmlAttr a(std::string name, std::string value) { return XmlAttr{plain(std::move(name)), std::move(value)}; }

TEST(XmlTree, LayoutOfChildlessTextOnlyAndNestedElements) {
  const XmlElement root = xmlElement(
      plain("root"), {a("x", "1"), a("xmlns:y", "u")},
      {xmlElement(prefixed("y", "Empty")),
       xmlTextElement(prefixed("y", "NodeLabel"), {}, "3"),
       xmlTextElement(plain("blank"), {a("k", "v")}, ""),
       xmlElement(plain("outer"), {}, {xmlElement(plain("inner"), {a("b", "2")})}),
       xmlElement(plain("mixed"), {}, {XmlContent::text("t"), xmlElement(plain("e"))}),
       xmlElement(plain("runs"), {}, {XmlContent::text("ab"), XmlContent::text("cd")})});
  // No children gives a self-closing tag, while an empty text child gives an opening and a closing
  // tag. Text alone is joined and stays on the tag's line, as in abcd; next to an element it gets
  // its own indented line.
  EXPECT_EQ(printXmlElement(root),
            "<root x=\"1\" xmlns:y=\"u\">\n"
            "  <y:Empty/>\n"
            "  <y:NodeLabel>3</y:NodeLabel>\n"
            "  <blank k=\"v\"></blank>\n"
            "  <outer>\n"
            "    <inner b=\"2\"/>\n"
            "  </outer>\n"
            "  <mixed>\n"
            "    t\n"
            "    <e/>\n"
            "  </mixed>\n"
            "  <runs>abcd</runs>\n"
            "</root>");
}

TEST(XmlTree, EscapesValuesAndText) {
  const XmlElement e = xmlTextElement(plain("l"), {a("v", "a<b>&\"c'")}, "x<y & 'z' \"w\" >");
  EXPECT_EQ(printXmlElement(e),
            "<l v=\"a&lt;b&gt;&amp;&quot;c&#39;\">x&lt;y &amp; &#39;z&#39; &quot;w&quot; &gt;</l>");
  // The tree keeps the characters themselves.
  EXPECT_EQ(e.children[0].characterData(), "x<y & 'z' \"w\" >");
}

TEST(XmlTree, DocumentHasDeclarationAndFinalLineBreak) {
  // printXmlElement ends without a line break, so both the declaration and the final one come from
  // the document printer.
  EXPECT_EQ(printXmlDocument(xmlElement(plain("g"))), "<?xml version='1.0' ?>\n<g/>\n");
}

TEST(XmlTree, EqualityIsStructural) {
  const XmlElement x = xmlElement(plain("a"), {}, {xmlTextElement(plain("b"), {}, "1")});
  EXPECT_EQ(x, xmlElement(plain("a"), {}, {xmlTextElement(plain("b"), {}, "1")}));
  EXPECT_NE(x, xmlElement(plain("a"), {}, {xmlTextElement(plain("b"), {}, "2")}));
  EXPECT_NE(x, xmlElement(plain("a"), {}, {XmlContent::text("1")}));
  // The prefix is part of the name: the same local name with and without y differs.
  EXPECT_NE(xmlElement(plain("a")), xmlElement(prefixed("y", "a")));
}

}  // namespace
}  // namespace kestrova
