/*
 * Formats genes and bit texts by first cutting the UTF-8 input into code points, so that groups,
 * flags and widths count characters and not bytes. The chunked colouring only builds a spaced
 * string and hands it to the plain colouring, which gives each piece a tagged or untagged item.
 * The pieces are views into the caller's text and are copied into items or strings before a
 * function returns.
 */
#include "render/BitFormatting.h"

#include <fmt/printf.h>

#include "support/Error.h"
#include "support/Utf8.h"
#include "support/Util.h"

namespace kestrova {

namespace {

const RichTextItem& bit0() {
  static const RichTextItem item = Tagged("bit0", {Text("0")});
  return item;
}
const RichTextItem& bit1() {
  static const RichTextItem item = Tagged("bit1", {Text("1")});
  return item;
}
const RichTextItem& notConserved() {
  static const RichTextItem item = Tagged("notConserved", {Text("?")});
  return item;
}

// The code points of a text, each as its own UTF-8 piece (a malformed byte
// stands alone).
std::vector<std::string_view> codePointsOf(std::string_view text) {
  std::vector<std::string_view> out;
  // The byte count bounds the number of code points from above, since each piece takes at least
  // one byte.
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t n = decodeUtf8(text, pos).length;
    out.push_back(text.substr(pos, n));
    pos += n;
  }
  return out;
}

std::size_t codePointCount(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size(); ++n) pos += decodeUtf8(text, pos).length;
  return n;
}

}  // namespace

std::string fancyFormatGene(const Gene& g) {
  return fmt::sprintf("%2d %2d %2d\u2191 %2d\u2193", g.switchPattern, g.switchThreshold, g.patternToActivate,
                      g.patternToInhibit);
}

RichText colorize01s(std::string_view text) {
  RichText out;
  out.reserve(text.size());
  for (std::string_view c : codePointsOf(text)) {
    if (c == "1") out.push_back(bit1());
    else if (c == "0") out.push_back(bit0());
    else out.push_back(Text(std::string(c)));
  }
  return out;
}

RichText colorize01sWithChunks(int32_t n, std::string_view text) {
  if (n < 1) failIn("colorize01sWithChunks", "group size must be at least 1, got " + std::to_string(n));
  std::string joined;
  // n divides here, so the check for n < 1 has to come first. The extra room is for the
  // separators.
  joined.reserve(text.size() + text.size() / static_cast<std::size_t>(n));
  for (const auto& group : chunks(n, codePointsOf(text))) {
    // A space goes before each group but the first: "01101" with n = 2 becomes "01 10 1".
    if (!joined.empty()) joined += ' ';
    for (std::string_view c : group) joined += c;
  }
  return colorize01s(joined);
}

RichText richConservedBits(const std::vector<bool>& flags, std::string_view text) {
  RichText out;
  const auto chars = codePointsOf(text);
  const std::size_t n = std::min(flags.size(), chars.size());
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    out.push_back(flags[i] ? Tagged("conserved", {Text(std::string(chars[i]))}) : notConserved());
  return out;
}

std::string padRight(std::string_view text, int32_t width) {
  std::string out(text);
  const std::size_t have = codePointCount(text);
  // The sign is tested before the cast, as a negative width would turn into a huge unsigned one.
  // "12↑" has five bytes but three code points, so width 5 adds two spaces.
  if (width > 0 && have < static_cast<std::size_t>(width)) out.append(static_cast<std::size_t>(width) - have, ' ');
  return out;
}

}  // namespace kestrova
