#pragma once
// The thirteen named text tags that rich text may use, with their looks.
//
// Every text buffer that shows rich text gets these tags, added in this
// order (TagTable.h); the order sets their priorities 0 to 12, so where two
// tags set the same property on the same text the later one wins: "mutTog"
// red over every colour, "notConserved"/"conserved" over "bit0"/"bit1", both
// over "r2"/"r3"; the bold "h" and "unlikely" over "mono"; "highlight2" over
// "highlight". "none" sets nothing. Colours and fonts are set nowhere else.
//
// A plain constant table, readable from any thread (the renderers, which
// must only name these tags, and their tests use it too).

#include <array>
#include <string_view>

namespace kestrova {

struct TagStyle {
  std::string_view name;
  // The one GObject string property the tag sets ("font", "foreground" or
  // "background") and its value; both empty for "none".
  std::string_view property;
  std::string_view value;
};

inline constexpr std::array<TagStyle, 13> kRichTextTags{{
    {"mono", "font", "Monospace"},
    {"r2", "foreground", "brown"},
    {"r3", "foreground", "black"},
    {"h", "font", "Monospace bold"},
    {"bit0", "foreground", "gray"},
    {"bit1", "foreground", "brown"},
    {"none", "", ""},
    {"conserved", "foreground", "brown"},
    {"notConserved", "foreground", "gray"},
    {"highlight", "background", "yellow"},
    {"highlight2", "background", "#d0d0ff"},
    {"unlikely", "font", "Monospace bold"},
    {"mutTog", "foreground", "red"},
}};

}  // namespace kestrova
