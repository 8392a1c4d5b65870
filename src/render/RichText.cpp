/*
 * Builds, compares, prints and parses rich-text items. The three factories are the friends that
 * set an item's private fields, each filling only those its alternative uses. The reader goes back
 * through the same factories, so a parsed item keeps the same form as a built one. Copies of an
 * item share its nested list through a pointer to const, and a null pointer stands for the empty
 * list.
 */
#include "render/RichText.h"

#include "support/Read.h"
#include "support/Show.h"

namespace kestrova {

const std::string richText_vcid = "$Id$";

namespace {
// A static list gives items() something that outlives the call to refer to when the pointer is
// null.
const RichText& noItems() {
  static const RichText empty;
  return empty;
}
}  // namespace

const RichText& RichTextItem::items() const { return items_ ? *items_ : noItems(); }

RichTextItem Text(std::string text) {
  RichTextItem item;
  item.kind_ = RichTextItem::Kind::Text;
  item.first_ = std::move(text);
  return item;
}

RichTextItem Tagged(std::string tag, RichText items) {
  RichTextItem item;
  item.kind_ = RichTextItem::Kind::Tagged;
  item.first_ = std::move(tag);
  // An empty list stays a null pointer and costs no allocation.
  if (!items.empty()) item.items_ = std::make_shared<const RichText>(std::move(items));
  return item;
}

RichTextItem Attachment(std::string label, std::string content) {
  RichTextItem item;
  item.kind_ = RichTextItem::Kind::Attachment;
  item.first_ = std::move(label);
  item.second_ = std::move(content);
  return item;
}

bool operator==(const RichTextItem& a, const RichTextItem& b) {
  if (a.kind_ != b.kind_ || a.first_ != b.first_ || a.second_ != b.second_) return false;
  // The pointer test comes first, so copies that share a list, or two items without one, compare
  // without a walk. Distinct lists are compared element by element, which comes back here for
  // nested tags.
  return a.items_ == b.items_ || a.items() == b.items();
}

void showsPrec(int d, const RichTextItem& item, std::string& out) {
  switch (item.kind()) {
    case RichTextItem::Kind::Text:
      showConstructor(d, out, "Text", item.text());
      return;
    case RichTextItem::Kind::Tagged:
      showConstructor(d, out, "Tagged", item.tag(), item.items());
      return;
    case RichTextItem::Kind::Attachment:
      showConstructor(d, out, "Attachment", item.label(), item.content());
      return;
  }
}

// The item is assigned only after a whole constructor has been read, so a false result leaves it
// as it was.
bool readBare(Parser& p, int d, RichTextItem& item) {
  std::string first, second;
  if (readConstructor(p, d, "Text", first)) {
    item = Text(std::move(first));
    return true;
  }
  RichText items;
  if (readConstructor(p, d, "Tagged", first, items)) {
    item = Tagged(std::move(first), std::move(items));
    return true;
  }
  if (readConstructor(p, d, "Attachment", first, second)) {
    item = Attachment(std::move(first), std::move(second));
    return true;
  }
  return false;
}

}  // namespace kestrova
