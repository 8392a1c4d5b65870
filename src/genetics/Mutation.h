#pragma once
// Mutations: one change that breeding made to a genome.
//
// A `Mutation` is one of three alternatives (`ToggleBit` index, `Duplicate`
// index count, `Delete` index count). Index and count are signed 32-bit genome
// bit positions and lengths, counted in the genome as it was before any
// mutation of its list. Mutations are plain immutable values, safe to share
// between threads.
//
// Equality and order differ on purpose: equality compares the alternative and
// every field, the order compares `mutationIndex` alone. `operator<=>` is
// therefore a weak ordering whose "equivalent" is not "equal": `ToggleBit 5`
// and `Delete 5 3` are equivalent but not equal. Never key an ordered set or
// map on this order (it would merge distinct mutations); sort with a stable
// sort, and take maxima and minima with `largerMutation`/`smallerMutation`,
// which return the second argument (larger) or the first (smaller) on a tie,
// unlike std::max/std::min.

#include <compare>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrova {

class RecordWriter;
class RecordReader;
class Parser;

enum class MutationKind : uint8_t { ToggleBit = 0, Duplicate = 1, Delete = 2 };

class Mutation {
 public:
  // `ToggleBit 0`; lets containers and decoders make a value to fill.
  Mutation() : Mutation(MutationKind::ToggleBit, 0, 0) {}
  static Mutation ToggleBit(int32_t index) { return Mutation(MutationKind::ToggleBit, index, 0); }
  static Mutation Duplicate(int32_t index, int32_t count) {
    return Mutation(MutationKind::Duplicate, index, count);
  }
  static Mutation Delete(int32_t index, int32_t count) {
    return Mutation(MutationKind::Delete, index, count);
  }

  MutationKind kind() const { return kind_; }
  int32_t mutationIndex() const { return index_; }
  // The count of a `Duplicate` or `Delete`; asked of a `ToggleBit` it fails
  // with "No match in record selector mutationCount".
  int32_t mutationCount() const;

  // Same alternative and every field equal.
  friend bool operator==(const Mutation&, const Mutation&) = default;
  // By `mutationIndex` alone (see the header comment).
  friend std::weak_ordering operator<=>(const Mutation& a, const Mutation& b) {
    return a.index_ <=> b.index_;
  }

 private:
  Mutation(MutationKind kind, int32_t index, int32_t count)
      : kind_(kind), index_(index), count_(count) {}

  MutationKind kind_;
  int32_t index_;
  int32_t count_;  // always 0 for a ToggleBit, so the defaulted == holds
};

// The larger of two mutations: `a` when its index is greater, otherwise `b`.
inline const Mutation& largerMutation(const Mutation& a, const Mutation& b) {
  return a.mutationIndex() > b.mutationIndex() ? a : b;
}
// The smaller of two mutations: `b` when a's index is greater, otherwise `a`.
inline const Mutation& smallerMutation(const Mutation& a, const Mutation& b) {
  return a.mutationIndex() > b.mutationIndex() ? b : a;
}

// Stable sort by `mutationIndex`: mutations at one index keep their order.
void sortMutations(std::vector<Mutation>& mutations);

// Stored form: the tag byte (0 ToggleBit, 1 Duplicate, 2 Delete), then the
// index and, for the last two, the count, each an 8-byte integer. Any other
// tag fails with "no parse".
void encode(RecordWriter& w, const Mutation& m);
void decode(RecordReader& r, Mutation& m);

// Record text forms «ToggleBit {mutationIndex = 1000}», «Duplicate
// {mutationIndex = 198, mutationCount = 66}», «Delete {...}», wrapped in
// parentheses from precedence 11 on; read bare up to precedence 11.
void showsPrec(int d, const Mutation& m, std::string& out);
bool readBare(Parser& p, int d, Mutation& m);

// «q:r» with q = i div b (rounded toward minus infinity) and r = i mod b,
// 0 <= r < b: the block number and the offset within the block. The block
// length must be at least 1 (fails naming `showBitIndex` otherwise).
std::string showBitIndex(int32_t blockLength, int32_t index);

// "tog ", "dup " or "del ", then `showBitIndex` of the index («tog 2:1»);
// the count is not shown.
std::string shortShowMutation(int32_t blockLength, const Mutation& m);

}  // namespace kestrova
