#include "support/ShowAsMathematica.h"

#include <cmath>

#include "support/DoubleText.h"

namespace kestrova {

void showsPrec(int d, const Symbol& s, std::string& out) { showConstructor(d, out, "Symbol", s.text); }

bool readBare(Parser& p, int d, Symbol& s) { return readConstructor(p, d, "Symbol", s.text); }

void appendMathematica(const Symbol& value, std::string& out) { out += value.text; }

void appendMathematica(double value, std::string& out) {
  if (std::isnan(value)) {
    out += "Indeterminate";
    return;
  }
  if (std::signbit(value)) {
    out += '-';
    value = -value;
  }
  if (std::isinf(value)) {
    out += "Infinity";
    return;
  }
  const DecimalDigits dd = shortestDigits(value);
  const std::string& ds = dd.digits;
  const int e = dd.exponent;
  if (e > -3 && e < 3) {
    if (e <= 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-e), '0');
      out += ds;
    } else {
      const auto whole = static_cast<std::size_t>(e);
      if (ds.size() <= whole) {
        out += ds;
        out.append(whole - ds.size(), '0');
        out += ".0";
      } else {
        out.append(ds, 0, whole);
        out += '.';
        out.append(ds, whole, std::string::npos);
      }
    }
    return;
  }
  out += "0.";
  out += ds;
  out += "*^";
  showsPrec(kPrecTop, e, out);
}

}  // namespace kestrova
