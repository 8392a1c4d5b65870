#pragma once
// Gene filters: the predicate that chooses the genes of a genome listing.
//
// Nine forms: `GFConst` b, `GFAnd` f g, `GFOr` f g, `GFNot` f, `GeneActive`,
// `GeneInteresting`, `SwitchPatternIs` n, `PatternToActivateIs` n,
// `PatternToInhibitIs` n. The window builds a filter from its controls and
// sends it in `SetGeneFilter`; what a filter means for one gene is
// `evalGeneFilter` (GeneFilterEval.h).
//
// A filter is an immutable value; its operands are shared by its copies.
// The field-less forms and the two constants are shared values. Safe to read
// and copy from any number of threads at once.
//
// Text form: «GFAnd (GFConst True) GeneActive», «SwitchPatternIs (-1)»:
// operands at precedence 11, the whole wrapped at precedence 11 when it has
// fields; «GeneActive» and «GeneInteresting» never are.

#include <cstdint>
#include <memory>
#include <string>

namespace kestrova {

class Parser;

class GeneFilter {
 public:
  enum class Kind : uint8_t {
    GFConst = 0,
    GFAnd = 1,
    GFOr = 2,
    GFNot = 3,
    GeneActive = 4,
    GeneInteresting = 5,
    SwitchPatternIs = 6,
    PatternToActivateIs = 7,
    PatternToInhibitIs = 8,
  };

  // `GFConst True`, the render server's filter until the first change.
  GeneFilter() = default;

  static GeneFilter GFConst(bool value);
  static GeneFilter GFAnd(GeneFilter first, GeneFilter second);
  static GeneFilter GFOr(GeneFilter first, GeneFilter second);
  static GeneFilter GFNot(GeneFilter operand);
  static GeneFilter GeneActive();
  static GeneFilter GeneInteresting();
  static GeneFilter SwitchPatternIs(int32_t pattern);
  static GeneFilter PatternToActivateIs(int32_t pattern);
  static GeneFilter PatternToInhibitIs(int32_t pattern);

  Kind kind() const { return kind_; }
  // The Boolean of `GFConst`.
  bool constant() const { return value_ != 0; }
  // The pattern of the three pattern tests.
  int32_t pattern() const { return value_; }
  // The operands: both of `GFAnd` and `GFOr`, the first alone of `GFNot`.
  // Asked of another form they fail naming the accessor.
  const GeneFilter& first() const;
  const GeneFilter& second() const;

  // Same form and equal fields, operands compared structurally.
  friend bool operator==(const GeneFilter& a, const GeneFilter& b);

 private:
  GeneFilter(Kind kind, int32_t value) : kind_(kind), value_(value) {}

  Kind kind_ = Kind::GFConst;
  int32_t value_ = 1;  // GFConst: 0 or 1; pattern tests: the pattern
  std::shared_ptr<const GeneFilter> first_, second_;
};

void showsPrec(int d, const GeneFilter& filter, std::string& out);
bool readBare(Parser& p, int d, GeneFilter& filter);

}  // namespace kestrova
