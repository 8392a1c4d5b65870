#pragma once
// Small formatters that the renderers share: a gene as aligned text with
// arrows, bit texts with coloured zeros and ones, and texts with their
// conserved positions marked.
//
// Pure functions of their arguments, safe from any thread. The items for a
// "0", a "1" and a not-conserved "?" are shared constants, so a long bit
// text costs only the list that holds them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "genetics/Gene.h"
#include "render/RichText.h"

namespace kestrova {

// "%2d %2d %2d↑ %2d↓" of switch pattern, threshold, pattern to activate and
// pattern to inhibit: " 3 12  5↑  7↓", 13 code points while every field is
// below 100; a wider number takes its full width.
std::string fancyFormatGene(const Gene& gene);

// One item per code point: "1" tagged "bit1", "0" tagged "bit0", anything
// else as untagged text.
RichText colorize01s(std::string_view text);

// The text cut into groups of n code points (the last one shorter) joined
// by single spaces, then colorize01s. n < 1 fails naming the operation.
RichText colorize01sWithChunks(int32_t n, std::string_view text);

// For each position i below the shorter of the two lengths: character i of
// the text tagged "conserved" when flags[i] holds, else "?" tagged
// "notConserved". Nothing else: no separators, no line end.
RichText richConservedBits(const std::vector<bool>& flags, std::string_view text);

// The text left-aligned in a field of `width` code points, padded with
// spaces on the right; a longer text is not cut.
std::string padRight(std::string_view text, int32_t width);

}  // namespace kestrova
