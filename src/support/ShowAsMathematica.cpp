/*
 * Writes symbols as bare text and doubles in plain or "*^" notation, choosing by the decimal
 * exponent of the shortest digits.
 */
#include "support/ShowAsMathematica.h"

#include "support/DoubleText.h"

namespace kestrova {

void showsPrec(int d, const Symbol& s, std::string& out) { showConstructor(d, out, "Symbol", s.text); }

bool readBare(Parser& p, int d, Symbol& s) { return readConstructor(p, d, "Symbol", s.text); }

void appendMathematica(const Symbol& value, std::string& out) { out += value.text; }

void appendMathematica(double value, std::string& out) {
  const std::optional<double> magnitude = appendSignOrSpecial(value, "Indeterminate", out);
  // An empty result means the text is already complete.
  if (!magnitude) return;
  const DecimalDigits dd = shortestDigits(*magnitude);
  const std::string& ds = dd.digits;
  const int e = dd.exponent;
  // For 0.001 the digits are "1" and e is -2, so two zeros follow "0.".
  if (e > -3 && e < 3) {
    if (e <= 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-e), '0');
      out += ds;
    } else {
      appendDigitsWithPoint(ds, static_cast<std::size_t>(e), out);
    }
    return;
  }
  out += "0.";
  out += ds;
  out += "*^";
  // Top precedence keeps a negative exponent free of parentheses, as in 0.1*^-3.
  showsPrec(kPrecTop, e, out);
}

}  // namespace kestrova
