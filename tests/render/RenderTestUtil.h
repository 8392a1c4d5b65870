#pragma once
// Helpers of the render tests: the plain text of rich text, the problems
// used throughout, and reading a value back from its text.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "bits/BitString.h"
#include "evolution/ProblemDefinitions.h"
#include "render/RichText.h"
#include "support/Read.h"
#include "support/Show.h"

namespace kestrova {
// Test failures print items in their text form.
inline void PrintTo(const RichTextItem& item, std::ostream* os) { *os << show(item); }
}  // namespace kestrova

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

// The Copy21W problem (no directory is opened).
inline const BitPatternProblem& copyProblem() {
  static const BitPatternProblem p = mkCopy21WProblem("/nonexistent");
  return p;
}

// Copy21W with another majority code k.
inline BitPatternProblem problemWithK(int32_t k) {
  BitPatternProblem p = copyProblem();
  p.bpDNASpec.genomeSpec.redundancySpec.k = k;
  return p;
}

// Bits from a text of '0' and '1'; every other character is skipped, so
// groups may be written apart: bitsOf("000 010").
inline GeneralBitString bitsOf(std::string_view text) {
  std::vector<bool> bits;
  for (char c : text)
    if (c == '0' || c == '1') bits.push_back(c == '1');
  return bsFromBits(bits);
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
