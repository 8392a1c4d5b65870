#pragma once
// The double text: the shortest decimal digits that read back to the same
// double, written the way every text form of the system writes a double.
//
//   0.25  1.0  250.0  9999999.0  1.0e7  1.0e-2  5.0e-324  -0.0  NaN  -Infinity
//
// Digits: the shortest digit string whose value lies strictly between the
// two half-way points separating the double from its neighbours (both
// half-way points excluded, whatever the parity of the mantissa); among
// equally short strings the nearest one, at an exact tie the one with the
// larger last digit. So the double nearest 10^23 prints
// "9.999999999999999e22", where round-trip printers such as std::to_chars
// give "1e+23". The digits are generated with exact big-integer arithmetic.
//
// Layout: plain notation with at least one digit after the point for
// 0.1 <= |x| < 10^7; otherwise one digit, ".", the remaining digits (at
// least one), "e" and the decimal exponent.
//
// Pure functions; safe from any thread.

#include <cstddef>
#include <optional>
#include <string>

namespace kestrova {

// The digits d1..dn (n >= 1, d1 != 0 unless the value is zero) and the
// exponent k with  value = 0.d1d2...dn * 10^k.
struct DecimalDigits {
  std::string digits;  // ASCII '0'..'9'
  int exponent = 0;
};

// Shortest digits of a finite, non-negative double; zero gives "0" and 0.
DecimalDigits shortestDigits(double magnitude);

// The start every text of a double shares: appends `nanText` for NaN, or
// "Infinity" after a '-' for a negative infinity, and gives nothing; for a
// finite x appends '-' when its sign bit is set (so also for -0.0) and gives
// its magnitude, which the caller writes on.
std::optional<double> appendSignOrSpecial(double x, const char* nanText, std::string& out);

// Appends the digits with the decimal point after the first `whole` (>= 1)
// of them, padding with zeros and ".0" when there are no more: "25", 3 gives
// "250.0"; "25", 1 gives "2.5".
void appendDigitsWithPoint(const std::string& digits, std::size_t whole, std::string& out);

// Appends the double text of x (no parentheses; see showsPrec in Show.h).
void appendDoubleText(double x, std::string& out);

// The double text of x.
std::string doubleText(double x);

}  // namespace kestrova
