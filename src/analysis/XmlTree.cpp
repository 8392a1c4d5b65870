/*
 * Builds XML elements and prints them as indented text. Both public printers start appendElement
 * at level 0, and it recurses through child elements, appending to a single output string; names
 * go through appendName, and values and text through appendEscaped.
 */
#include "analysis/XmlTree.h"

namespace kestrova {

// Defined here because make_shared needs the complete XmlElement, which the header defines only
// after XmlContent. Copies of the content share this one const subtree.
XmlContent::XmlContent(XmlElement element) : element_(std::make_shared<const XmlElement>(std::move(element))) {}

XmlContent XmlContent::text(std::string text) {
  XmlContent c;
  c.text_ = std::move(text);
  return c;
}

bool operator==(const XmlContent& a, const XmlContent& b) {
  // With a null on either side, the pointers match only if both are character data, and then the
  // texts decide.
  if (a.element() == nullptr || b.element() == nullptr)
    return a.element() == b.element() && a.characterData() == b.characterData();
  // A shared subtree is equal without a walk; otherwise the trees are compared in depth.
  return a.element() == b.element() || *a.element() == *b.element();
}

XmlElement xmlElement(XmlName name, std::vector<XmlAttr> attributes, std::vector<XmlContent> children) {
  return XmlElement{std::move(name), std::move(attributes), std::move(children)};
}

XmlElement xmlTextElement(XmlName name, std::vector<XmlAttr> attributes, std::string text) {
  std::vector<XmlContent> children;
  children.push_back(XmlContent::text(std::move(text)));
  return xmlElement(std::move(name), std::move(attributes), std::move(children));
}

namespace {

void appendEscaped(const std::string& text, std::string& out) {
  // Each input character is handled once and replacements are not rescanned, so their own
  // ampersands stay as they are.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
}

void appendName(const XmlName& name, std::string& out) {
  if (name.prefix) {
    out += *name.prefix;
    out += ':';
  }
  out += name.local;
}

void appendIndent(int level, std::string& out) { out.append(2 * static_cast<std::size_t>(level), ' '); }

void appendElement(const XmlElement& e, int level, std::string& out) {
  appendIndent(level, out);
  out += '<';
  appendName(e.name, out);
  for (const XmlAttr& a : e.attributes) {
    out += ' ';
    appendName(a.name, out);
    out += "=\"";
    appendEscaped(a.value, out);
    out += '"';
  }
  if (e.children.empty()) {
    out += "/>";
    return;
  }
  out += '>';
  bool textOnly = true;
  for (const XmlContent& c : e.children) textOnly = textOnly && c.element() == nullptr;
  // Text alone must stay inline, since line breaks and indentation would become part of the
  // character data. One element child is enough to switch to the indented layout.
  if (textOnly) {
    for (const XmlContent& c : e.children) appendEscaped(c.characterData(), out);
  } else {
    for (const XmlContent& c : e.children) {
      out += '\n';
      if (const XmlElement* child = c.element()) {
        appendElement(*child, level + 1, out);
      } else {
        appendIndent(level + 1, out);
        appendEscaped(c.characterData(), out);
      }
    }
    out += '\n';
    appendIndent(level, out);
  }
  out += "</";
  appendName(e.name, out);
  out += '>';
}

}  // namespace

std::string printXmlElement(const XmlElement& element) {
  std::string out;
  appendElement(element, 0, out);
  return out;
}

std::string printXmlDocument(const XmlElement& root) {
  std::string out = "<?xml version='1.0' ?>\n";
  appendElement(root, 0, out);
  out += '\n';
  return out;
}

}  // namespace kestrova
