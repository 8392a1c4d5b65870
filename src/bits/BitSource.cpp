#include "bits/BitSource.h"

#include "support/Error.h"

namespace kestrova {

BitStringReader::BitStringReader(GeneralBitString source) : source_(std::move(source)) {
  if (!source_.blocks().empty()) firstBegin_ = source_.blocks()[0].beginBitIx;
}

std::vector<bool> BitStringReader::readBits(int32_t n) {
  auto bits = view().frontBits(n);
  advance(n);
  return bits;
}

void BitStringReader::advance(int32_t n) {
  BlockView v = view();
  consumed_ += v.drop(n);
  next_ = source_.blocks().size() - v.count;
  firstBegin_ = v.firstBegin;
}

namespace detail {
void elementConsumedNothing() {
  failIn("ListRemainderSpec", "an element read consumed no bits, so the list would never end");
}
}  // namespace detail

void showsPrec(int d, const IntSpec& s, std::string& out) { showConstructor(d, out, "IntSpec", s.width); }

bool readBare(Parser& p, int d, IntSpec& s) { return readConstructor(p, d, "IntSpec", s.width); }

}  // namespace kestrova
