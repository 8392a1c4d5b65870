/*
 * Builds, compares, prints and parses filter trees. A factory fixes the form and stores its
 * Boolean or pattern in one integer, or its operands behind shared pointers to const nodes, so
 * copying a filter copies pointers and not the tree. Printing and parsing go through the same nine
 * constructor names, so a new or renamed form has to change in both for printed text to be
 * readable again.
 */
#include "render/GeneFilter.h"

#include "support/Error.h"
#include "support/Read.h"
#include "support/Show.h"

namespace kestrova {

// The Boolean is stored as exactly 1 or 0 because equality compares value_ as a number, while
// constant() only tests it against zero.
GeneFilter GeneFilter::GFConst(bool value) { return GeneFilter(Kind::GFConst, value ? 1 : 0); }

GeneFilter GeneFilter::GFAnd(GeneFilter first, GeneFilter second) {
  // Forms without a Boolean or pattern store 0, because equality compares value_ whatever the form
  // is.
  GeneFilter f(Kind::GFAnd, 0);
  f.first_ = std::make_shared<const GeneFilter>(std::move(first));
  f.second_ = std::make_shared<const GeneFilter>(std::move(second));
  return f;
}

GeneFilter GeneFilter::GFOr(GeneFilter first, GeneFilter second) {
  GeneFilter f(Kind::GFOr, 0);
  f.first_ = std::make_shared<const GeneFilter>(std::move(first));
  f.second_ = std::make_shared<const GeneFilter>(std::move(second));
  return f;
}

GeneFilter GeneFilter::GFNot(GeneFilter operand) {
  GeneFilter f(Kind::GFNot, 0);
  // second_ stays null, so second() fails on a negation, and equality sees two null pointers
  // there.
  f.first_ = std::make_shared<const GeneFilter>(std::move(operand));
  return f;
}

GeneFilter GeneFilter::GeneActive() { return GeneFilter(Kind::GeneActive, 0); }
GeneFilter GeneFilter::GeneInteresting() { return GeneFilter(Kind::GeneInteresting, 0); }
// The pattern is stored unchecked; a number that no gene carries gives a filter that matches
// nothing.
GeneFilter GeneFilter::SwitchPatternIs(int32_t pattern) { return GeneFilter(Kind::SwitchPatternIs, pattern); }
GeneFilter GeneFilter::PatternToActivateIs(int32_t pattern) {
  return GeneFilter(Kind::PatternToActivateIs, pattern);
}
GeneFilter GeneFilter::PatternToInhibitIs(int32_t pattern) {
  return GeneFilter(Kind::PatternToInhibitIs, pattern);
}

const GeneFilter& GeneFilter::first() const {
  // Leaves such as GeneActive hold null pointers, so the test has to precede the dereference.
  if (!first_) failIn("GeneFilter.first", "the filter has no operand");
  return *first_;
}

const GeneFilter& GeneFilter::second() const {
  if (!second_) failIn("GeneFilter.second", "the filter has no second operand");
  return *second_;
}

bool operator==(const GeneFilter& a, const GeneFilter& b) {
  if (a.kind_ != b.kind_ || a.value_ != b.value_) return false;
  const auto same = [](const std::shared_ptr<const GeneFilter>& x, const std::shared_ptr<const GeneFilter>& y) {
    // Shared operands, such as those of two copies of one filter, are equal without a walk down
    // the tree. Two null pointers also end here.
    if (x == y) return true;
    // A single null means unequal; otherwise the comparison recurses, so two separately built
    // GFNot trees over GeneActive are equal.
    return x && y && *x == *y;
  };
  return same(a.first_, b.first_) && same(a.second_, b.second_);
}

void showsPrec(int d, const GeneFilter& f, std::string& out) {
  using K = GeneFilter::Kind;
  switch (f.kind()) {
    // Each form passes just the fields it owns. Asking a leaf for first() would fail, and
    // pattern() of a GFConst would give its stored 0 or 1.
    case K::GFConst: showConstructor(d, out, "GFConst", f.constant()); return;
    case K::GFAnd: showConstructor(d, out, "GFAnd", f.first(), f.second()); return;
    case K::GFOr: showConstructor(d, out, "GFOr", f.first(), f.second()); return;
    case K::GFNot: showConstructor(d, out, "GFNot", f.first()); return;
    case K::GeneActive: showConstructor(d, out, "GeneActive"); return;
    case K::GeneInteresting: showConstructor(d, out, "GeneInteresting"); return;
    case K::SwitchPatternIs: showConstructor(d, out, "SwitchPatternIs", f.pattern()); return;
    case K::PatternToActivateIs: showConstructor(d, out, "PatternToActivateIs", f.pattern()); return;
    case K::PatternToInhibitIs: showConstructor(d, out, "PatternToInhibitIs", f.pattern()); return;
  }
}

// Tries the constructors one after another and assigns f only in the branch that matched, so f is
// unchanged when the result is false. The chain relies on a failed attempt leaving the parser
// where the next one can start.
bool readBare(Parser& p, int d, GeneFilter& f) {
  bool b = false;
  int32_t n = 0;
  GeneFilter x, y;
  if (readConstructor(p, d, "GFConst", b)) {
    f = GeneFilter::GFConst(b);
  } else if (readConstructor(p, d, "GFAnd", x, y)) {
    f = GeneFilter::GFAnd(std::move(x), std::move(y));
  } else if (readConstructor(p, d, "GFOr", x, y)) {
    f = GeneFilter::GFOr(std::move(x), std::move(y));
  } else if (readConstructor(p, d, "GFNot", x)) {
    f = GeneFilter::GFNot(std::move(x));
  } else if (readConstructor(p, d, "GeneActive")) {
    f = GeneFilter::GeneActive();
  } else if (readConstructor(p, d, "GeneInteresting")) {
    f = GeneFilter::GeneInteresting();
  } else if (readConstructor(p, d, "SwitchPatternIs", n)) {
    f = GeneFilter::SwitchPatternIs(n);
  } else if (readConstructor(p, d, "PatternToActivateIs", n)) {
    f = GeneFilter::PatternToActivateIs(n);
  } else if (readConstructor(p, d, "PatternToInhibitIs", n)) {
    f = GeneFilter::PatternToInhibitIs(n);
  } else {
    return false;
  }
  return true;
}

}  // namespace kestrova
