#pragma once
// Rich text: what every view of the explorer is made of.
//
// A `RichTextItem` is one of three alternatives:
//   * `Text` s: plain text, inserted unchanged;
//   * `Tagged` n items: the items' text with the text tag named n applied
//     over all of it (nesting to any depth);
//   * `Attachment` label content: a button showing the label that saves the
//     content to a file chosen in a save dialog.
// `RichText` is a list of items, always rendered in order. The renderers
// build it on the render server's thread; only the GUI thread draws it
// (RichTextView.h), and the tags it names come from TagTable.h.
//
// Items are immutable values. A tagged item shares its nested list with
// every copy of it, so the per-character items that renderers repeat (a "0"
// tagged "bit0", say) are built once and copied for a reference count.
// Safe to read and copy from any number of threads at once.
//
// Text form: «Text "a"», «Tagged "mono" [Text "x"]», «Attachment "l" "c"»,
// wrapped in parentheses at precedence 11; a list is «[a,b]» with its
// elements at precedence 0. Strings are string literals, so an arrow ↑ reads
// «\8593». The reader takes that text back, with white space between tokens
// and any number of extra parentheses around an item.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrova {

class Parser;
class RichTextItem;

// The module's version-control identifier.
extern const std::string richText_vcid;  // "$Id$"

using RichText = std::vector<RichTextItem>;

class RichTextItem {
 public:
  enum class Kind : uint8_t { Text = 0, Tagged = 1, Attachment = 2 };

  // `Text ""`; lets containers and readers make a value to fill.
  RichTextItem() = default;

  Kind kind() const { return kind_; }
  bool isText() const { return kind_ == Kind::Text; }
  bool isTagged() const { return kind_ == Kind::Tagged; }
  bool isAttachment() const { return kind_ == Kind::Attachment; }

  // The text of a `Text` (empty for the other alternatives).
  const std::string& text() const { return first_; }
  // The tag name and nested items of a `Tagged` (empty for the others).
  const std::string& tag() const { return first_; }
  const RichText& items() const;
  // The label and content of an `Attachment` (empty for the others).
  const std::string& label() const { return first_; }
  const std::string& content() const { return second_; }

  // Same alternative and equal fields in order, nested lists element by
  // element.
  friend bool operator==(const RichTextItem& a, const RichTextItem& b);

 private:
  friend RichTextItem Text(std::string text);
  friend RichTextItem Tagged(std::string tag, RichText items);
  friend RichTextItem Attachment(std::string label, std::string content);

  Kind kind_ = Kind::Text;
  std::string first_;                      // text, tag name or label
  std::string second_;                     // content
  std::shared_ptr<const RichText> items_;  // nested items; null when none
};

RichTextItem Text(std::string text);
RichTextItem Tagged(std::string tag, RichText items);
RichTextItem Attachment(std::string label, std::string content);

void showsPrec(int d, const RichTextItem& item, std::string& out);
bool readBare(Parser& p, int d, RichTextItem& item);

}  // namespace kestrova
