#pragma once
// A small XML element tree and its printer, for the GraphML documents that
// the system writes.
//
// An element has a name, an ordered sequence of attributes and an ordered
// sequence of children, each child an element or a run of character data
// (ordinary text, escaped when printed; never a CDATA section). A name is a
// local name with an optional prefix. Nothing here knows namespaces: a
// document declares them with ordinary attributes ("xmlns:y"), and the
// printer adds none of its own.
//
// The printer keeps every order. A prefixed name prints as prefix ":" local;
// an unprefixed name prints exactly as its local name stands (colons
// included, as in "xmlns:y"). Attribute values stand in double quotes. In
// values and text & < > " ' print as &amp; &lt; &gt; &quot; &#39;. Layout:
// two spaces of indentation per level and one element per line; an element
// without children prints as <name a="v"/>; one whose children are all text
// prints them inline, <y:NodeLabel>3</y:NodeLabel> (an empty text gives
// <y:NodeLabel></y:NodeLabel>); any other element prints its opening tag,
// each child on lines of its own one level deeper, and its closing tag.
//
// Values are immutable once built. Children share their subtrees (copies
// are cheap), so documents and their parts may be shared between threads.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrova {

struct XmlName {
  std::string local;
  std::optional<std::string> prefix;
  friend bool operator==(const XmlName&, const XmlName&) = default;
};

struct XmlAttr {
  XmlName name;
  std::string value;
  friend bool operator==(const XmlAttr&, const XmlAttr&) = default;
};

struct XmlElement;

// A child of an element: an element or a run of character data.
class XmlContent {
 public:
  XmlContent(XmlElement element);  // NOLINT: implicit, so element lists build children
  static XmlContent text(std::string text);

  // The element, or null for character data.
  const XmlElement* element() const { return element_.get(); }
  // The character data; empty for an element.
  const std::string& characterData() const { return text_; }

  friend bool operator==(const XmlContent& a, const XmlContent& b);

 private:
  XmlContent() = default;
  std::shared_ptr<const XmlElement> element_;
  std::string text_;
};

struct XmlElement {
  XmlName name;
  std::vector<XmlAttr> attributes;
  std::vector<XmlContent> children;
  friend bool operator==(const XmlElement&, const XmlElement&) = default;
};

// An element from its parts.
XmlElement xmlElement(XmlName name, std::vector<XmlAttr> attributes = {}, std::vector<XmlContent> children = {});
// An element whose only child is the text (an empty text still gives one,
// empty, child).
XmlElement xmlTextElement(XmlName name, std::vector<XmlAttr> attributes, std::string text);

// The element alone, printed at indentation level 0, without a final line
// break.
std::string printXmlElement(const XmlElement& element);
// "<?xml version='1.0' ?>", a line break, the root element and a final line
// break.
std::string printXmlDocument(const XmlElement& root);

}  // namespace kestrova
