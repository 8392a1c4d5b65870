#pragma once
// Helpers of the render tests: the plain text of rich text, the problems
// used throughout, and reading a value back from its text.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "render/RichText.h"
#include "support/Read.h"
#include "support/Show.h"

namespace kestrova::render_test {

// The text that rich text puts into a buffer, tags dropped; an attachment
// takes the one character place of its button, U+FFFC.
inline void appendPlain(const RichText& items, std::string& out) {
  for (const auto& item : items) {
    if (item.isText()) out += item.text();
    else if (item.isTagged()) appendPlain(item.items(), out);
    else out += "\xEF\xBF\xBC";
  }
}
inline std::string plainText(const RichText& items) {
  std::string out;
  appendPlain(items, out);
  return out;
}

// The number of code points of a UTF-8 text.
inline std::size_t codePoints(std::string_view utf8) {
  std::size_t n = 0;
  for (char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// The value read back from its text, bare and inside extra parentheses and
// white space, prints as the text again.
template <class T>
void expectReadsBack(const std::string& text) {
  for (const std::string& t : {text, "(" + text + ")", " ( (\n" + text + " ) ) "}) {
    const auto r = readM<T>(t);
    ASSERT_TRUE(r.ok()) << t;
    EXPECT_EQ(show(r.value()), text) << t;
  }
}

}  // namespace kestrova::render_test
