#pragma once
// What the common-ancestry report says about two gene histories walked side
// by side from the newest agent back.
//
//   BothPresent a p q        both histories pass through agent a, where the
//                            genes stand at different positions p and q
//   SeparateLineages xs ys   a stretch in which the histories run through
//                            different agents: the (agent, position) pairs
//                            collected from each, newest first (either may
//                            be empty)
//   CommonAncestor a p       both reach position p of agent a
//
// A gene position counts genes: the start bit divided by the gene length,
// rounded down (genePosition).
//
// The order puts every BothPresent before every SeparateLineages before
// every CommonAncestor; within an alternative the fields decide in order
// (integers as signed values, stretches lexicographically, a proper prefix
// first). Equality is that of the fields.
//
// Text form: «BothPresent 12 (-3) 96», «SeparateLineages [(9,0),(8,0)]
// [(7,3)]», «CommonAncestor 5 0»; a negative field in parentheses, but not
// inside a pair; the whole in parentheses at precedence 11 or more. The
// reader takes that form with any white space between tokens, any number of
// parentheses around a value, a field or a pair, negative fields with or
// without their parentheses, and decimal, 0x and 0o literals; nesting beyond
// the reader's cap fails the read (support/Read.h).
//
// Plain immutable values, safe to share between threads.

#include <compare>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kestrova {

class Parser;

// (agent identifier, gene position).
using GenePosition = std::pair<int32_t, int32_t>;
using Stretch = std::vector<GenePosition>;

struct BothPresent {
  int32_t agentId = 0;
  int32_t firstPosition = 0;
  int32_t secondPosition = 0;
  friend bool operator==(const BothPresent&, const BothPresent&) = default;
  friend std::strong_ordering operator<=>(const BothPresent&, const BothPresent&) = default;
};

struct SeparateLineages {
  Stretch first;
  Stretch second;
  friend bool operator==(const SeparateLineages&, const SeparateLineages&) = default;
  friend std::strong_ordering operator<=>(const SeparateLineages&, const SeparateLineages&) = default;
};

struct CommonAncestor {
  int32_t agentId = 0;
  int32_t position = 0;
  friend bool operator==(const CommonAncestor&, const CommonAncestor&) = default;
  friend std::strong_ordering operator<=>(const CommonAncestor&, const CommonAncestor&) = default;
};

struct GenePairHistory {
  // The alternatives in their declaration order, which is the order.
  std::variant<BothPresent, SeparateLineages, CommonAncestor> value;

  GenePairHistory() = default;
  GenePairHistory(BothPresent b) : value(std::move(b)) {}        // NOLINT: implicit
  GenePairHistory(SeparateLineages s) : value(std::move(s)) {}   // NOLINT: implicit
  GenePairHistory(CommonAncestor c) : value(std::move(c)) {}     // NOLINT: implicit

  friend bool operator==(const GenePairHistory&, const GenePairHistory&) = default;
  friend std::strong_ordering operator<=>(const GenePairHistory&, const GenePairHistory&) = default;
};

// The second value when the first is less than or equal to it, else the
// first.
const GenePairHistory& maxGenePairHistory(const GenePairHistory& a, const GenePairHistory& b);
// The first value when it is less than or equal to the second, else the
// second.
const GenePairHistory& minGenePairHistory(const GenePairHistory& a, const GenePairHistory& b);

void showsPrec(int d, const GenePairHistory& h, std::string& out);
bool readBare(Parser& p, int d, GenePairHistory& h);

}  // namespace kestrova
