#pragma once
// How the explorer window reads numbers and lists out of the texts that a
// researcher types or that its buttons carry.
//
// Three readings, each for its own kind of widget:
//   * entries that hold a number (agent id, id range, rating, count, gene
//     number, pattern): every character but the ASCII digits is dropped and
//     the digits left are one decimal number, taken modulo 2^32 as a signed
//     32-bit value; no digit at all means the entry holds no number. Such a
//     reading never fails: "a12b3" is 123, "-5" is 5, "4294967297" is 1.
//   * parent-button labels, which the window itself writes as decimal ids:
//     the whole label must be one integer (white space, an optional minus
//     sign, digits, white space) within the 32-bit range.
//   * trace inputs: the text form of a list of integers, "[1,0,-2]", with
//     white space anywhere between tokens, any number of parentheses around
//     the list and around each element, and decimal, 0x hexadecimal or 0o
//     octal numerals. A numeral outside the 32-bit range makes the whole
//     text unreadable instead of wrapping around.
//
// Pure functions of their arguments; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// The number an entry text holds, or nothing when it holds no ASCII digit.
std::optional<int32_t> numberFromText(std::string_view text);

// The agent id an entry text holds: its number, or 1 when it holds none.
int32_t agentIdFromText(std::string_view text);

// The last id of an identifier-range listing whose last entry is empty:
// first + populationSize - 1, held within the 32-bit range (a first id near
// the top gives 2147483647, never a wrapped-around negative id).
int32_t defaultLastId(int32_t firstId, int32_t populationSize);

// A parent button's label read as one agent id; nothing for a label that is
// no integer or lies outside the 32-bit range (the file's own caption, say).
std::optional<int32_t> integerFromLabel(std::string_view label);

// The trace inputs in typed order, or nothing when the text does not read as
// a list of 32-bit integers.
std::optional<std::vector<int32_t>> traceInputsFromText(std::string_view text);

}  // namespace kestrova
