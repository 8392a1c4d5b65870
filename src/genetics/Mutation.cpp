/*
 * Sorts mutations and converts them to and from their stored and text forms, with a short display
 * form beside these. The conversions branch on the kind, because a toggle has only an index while
 * the other two kinds also carry a count, and asking a toggle for its count fails. The stored tag
 * is the numeric value of the kind, so the enum values and the cases in decode must stay in step.
 */
#include "genetics/Mutation.h"

#include <algorithm>

#include "support/Error.h"
#include "support/Read.h"
#include "support/Record.h"
#include "support/Show.h"

namespace kestrova {

int32_t Mutation::mutationCount() const {
  if (kind_ == MutationKind::ToggleBit) failWith("No match in record selector mutationCount");
  return count_;
}

void sortMutations(std::vector<Mutation>& mutations) {
  // A plain std::sort could reorder mutations that share an index, since the comparison sees
  // nothing but the index.
  std::stable_sort(mutations.begin(), mutations.end(), [](const Mutation& a, const Mutation& b) {
    return a.mutationIndex() < b.mutationIndex();
  });
}

void encode(RecordWriter& w, const Mutation& m) {
  w.putTag(static_cast<uint8_t>(m.kind()));
  w.putInt(m.mutationIndex());
  if (m.kind() != MutationKind::ToggleBit) w.putInt(m.mutationCount());
}

void decode(RecordReader& r, Mutation& m) {
  switch (r.getTag()) {
    case 0:
      m = Mutation::ToggleBit(r.getInt());
      return;
    case 1: {
      // Read into a local first: C++ does not fix the order in which function arguments are
      // evaluated, so two reads inside one call could swap index and count.
      const int32_t index = r.getInt();
      m = Mutation::Duplicate(index, r.getInt());
      return;
    }
    case 2: {
      const int32_t index = r.getInt();
      m = Mutation::Delete(index, r.getInt());
      return;
    }
    default:
      r.fail("no parse");
  }
}

void showsPrec(int d, const Mutation& m, std::string& out) {
  const int32_t index = m.mutationIndex();
  switch (m.kind()) {
    case MutationKind::ToggleBit:
      showRecord(d, out, "ToggleBit", named("mutationIndex", index));
      return;
    case MutationKind::Duplicate:
      showRecord(d, out, "Duplicate", named("mutationIndex", index),
                 named("mutationCount", m.mutationCount()));
      return;
    case MutationKind::Delete:
      showRecord(d, out, "Delete", named("mutationIndex", index),
                 named("mutationCount", m.mutationCount()));
      return;
  }
}

bool readBare(Parser& p, int d, Mutation& m) {
  // Shared by the three attempts below. m is assigned only after a whole record has matched, so a
  // failed parse leaves it unchanged.
  int32_t index = 0, count = 0;
  if (readRecord(p, d, "ToggleBit", named("mutationIndex", index))) {
    m = Mutation::ToggleBit(index);
    return true;
  }
  if (readRecord(p, d, "Duplicate", named("mutationIndex", index),
                 named("mutationCount", count))) {
    m = Mutation::Duplicate(index, count);
    return true;
  }
  if (readRecord(p, d, "Delete", named("mutationIndex", index), named("mutationCount", count))) {
    m = Mutation::Delete(index, count);
    return true;
  }
  return false;
}

std::string showBitIndex(int32_t blockLength, int32_t index) {
  if (blockLength < 1)
    failIn("showBitIndex", "block length " + std::to_string(blockLength) + " is below 1");
  // Floor division in 64 bits: no overflow for any 32-bit index.
  const int64_t b = blockLength, i = index;
  int64_t q = i / b;
  // C++ division truncates toward zero, so a negative index that is not a multiple of b needs one
  // step down. For b = 66 and i = -1, q goes from 0 to -1 and r is -1 + 66 = 65, shown as -1:65.
  if (i % b != 0 && i < 0) --q;
  const int64_t r = i - q * b;
  return std::to_string(q) + ":" + std::to_string(r);
}

std::string shortShowMutation(int32_t blockLength, const Mutation& m) {
  const char* prefix = m.kind() == MutationKind::ToggleBit   ? "tog "
                       : m.kind() == MutationKind::Duplicate ? "dup "
                                                             : "del ";
  return prefix + showBitIndex(blockLength, m.mutationIndex());
}

}  // namespace kestrova
