#pragma once
// Bit positions across an egg's mutation list.
//
// Every `mutationIndex` of an egg's mutation list is a bit index of the
// premutation genome (the genome before the egg's mutations, whose indices
// are those of the parents' genomes), and the list ascends by it. Replaying
// the list keeps a toggled bit in place, inserts a copy of the bits [p, p+c)
// of a `Duplicate p c` directly in front of them and removes the bits
// [p, p+c) of a `Delete p c`.
//
//   indexToPremutationIndex  a child bit index back to the premutation index
//   mutationAffected         whether a mutation touches a gene
//   genePosition             a record reduced to (agent, gene number)
//   isConserved              the columns in which equally long rows agree
//   eachPossibleMutation     every genome one mutation away from a genome
//
// Arithmetic on indices, counts and lengths wraps around in 32 bits (stored
// values are untrusted); nothing here overflows. Pure functions, safe from
// any thread.

#include <cstdint>
#include <utility>
#include <vector>

#include "analysis/GeneInfo.h"
#include "bits/BitString.h"
#include "genetics/Mutation.h"
#include "support/Error.h"
#include "support/Util.h"

namespace kestrova {

// Walks the list with a shift d (child index minus premutation index, 0 at
// first): toggles leave d alone; `Duplicate p c` adds c when p + d lies below
// the index; `Delete p c` subtracts c when p + d lies at or below it; the
// first duplication or deletion beyond the index ends the walk. The result
// is the index minus d. So an index at a duplication's place (the first bit
// of the inserted copy) maps to p, and an index at a deletion's place (the
// first bit behind the removed bits) maps to p + c.
int32_t indexToPremutationIndex(const std::vector<Mutation>& mutations, int32_t index);

// `ToggleBit i`: start <= i < start + length. `Duplicate`/`Delete` p c:
// p == start (the count and the length play no part).
bool mutationAffected(int32_t start, int32_t length, const Mutation& mutation);

// (agentId, startIndex divided by the gene length rounded toward minus
// infinity). A length below 1 fails naming genePosition.
std::pair<int32_t, int32_t> genePosition(int32_t geneLength, const GeneInfo& info);

// One flag per column of the first row: whether every row holds the first
// row's element there. Elements of longer rows beyond the first row's length
// play no part. No rows, or a row shorter than the first, fails naming
// isConserved.
template <class T>
std::vector<bool> isConserved(const std::vector<std::vector<T>>& rows) {
  if (rows.empty()) failIn("isConserved", "no rows");
  for (const auto& row : rows)
    if (row.size() < rows.front().size()) failIn("isConserved", "a row is shorter than the first row");
  return transposeWith([](const std::vector<T>& column) { return allSame(column); }, rows);
}

// With L the genome's length and B = L div blockSize whole blocks: the genome
// with `ToggleBit i` applied for i = 0 .. L-1, then with `Duplicate (j*bs) bs`
// for j = 0 .. B-1, then with `Delete (k*bs) bs` for k = 0 .. B-1; L + 2B
// fresh genomes (each `applyMutations` of one mutation). A block size below
// 1 fails naming eachPossibleMutation.
std::vector<GeneralBitString> eachPossibleMutation(int32_t blockSize, const GeneralBitString& genome);

}  // namespace kestrova
