#!/usr/bin/env python3
"""Golden double texts, worked out from the rule alone with exact fractions.

The rule: the shortest digit string d1..dn whose value d1.d2..dn * 10^E lies
strictly between the two half-way points around x (both excluded); among
equally short strings the nearest, at an exact tie the larger last digit.
Plain notation for 0.1 <= x < 10^7, otherwise d.ddd e E.

Prints C++ table rows {bits, "text"} for DoubleTextTest.cpp.
"""
import math
import random
import struct
from fractions import Fraction


def bits_of(x):
    return struct.unpack('<Q', struct.pack('<d', x))[0]


def of_bits(b):
    return struct.unpack('<d', struct.pack('<Q', b))[0]


def halfway(x):
    b = bits_of(x)
    up = Fraction(of_bits(b + 1)) if b + 1 < 0x7FF0000000000000 else Fraction(2) ** 1024
    down = Fraction(of_bits(b - 1)) if b > 0 else -Fraction(of_bits(1))
    fx = Fraction(x)
    return (fx + down) / 2, (fx + up) / 2


def shortest(x):
    fx = Fraction(x)
    lo, hi = halfway(x)
    e10 = math.floor(math.log10(x))
    for n in range(1, 30):
        best = None
        for E in (e10 - 1, e10, e10 + 1):
            scale = Fraction(10) ** (n - 1 - E)
            base = math.floor(fx * scale)
            for c in (base - 1, base, base + 1, base + 2):
                if c < 10 ** (n - 1) or c >= 10 ** n:
                    continue
                v = Fraction(c) / scale
                if lo < v < hi:
                    key = (abs(v - fx), -c)
                    if best is None or key < best[0]:
                        best = (key, str(c), E)
        if best:
            return best[1], best[2]
    raise AssertionError(x)


def text(x):
    if math.isnan(x):
        return 'NaN'
    if math.copysign(1, x) < 0:
        return '-' + text(-x)
    if math.isinf(x):
        return 'Infinity'
    if x == 0:
        return '0.0'
    ds, E = shortest(x)
    if -1 <= E <= 6:
        if E == -1:
            return '0.' + ds
        whole = ds[:E + 1].ljust(E + 1, '0')
        return whole + '.' + (ds[E + 1:] or '0')
    return ds[0] + '.' + (ds[1:] or '0') + 'e' + str(E)


def main():
    values = [0.25, 1.0, 250.0, 0.01, 1.5e7, 1e23, 5e-324, -0.0, 0.0, 0.1,
              of_bits(bits_of(0.1) - 1), 9999999.0, 1e7, 100.0, 1.2345678e7,
              -0.01, 2.2250738585072014e-308, 2.225073858507201e-308,
              1.7976931348623157e308, 2.0 ** 53, 2.0 ** 63, 123456.789, 0.3,
              2.0 ** -1022, 2.0 ** -1000, 9007199254740993.0, 1e22, 1e21, 5e-3]
    # Short decimals over the whole range hit the half-way ties where the
    # excluded boundaries matter.
    rnd = random.Random(20240531)
    for e in range(-324, 309):
        for m in (1, 2, 5, 9, 25, 123):
            try:
                v = float(f'{m}e{e}')
            except OverflowError:
                continue
            if v != 0 and not math.isinf(v):
                values.append(v)
    for _ in range(400):
        b = rnd.getrandbits(63)
        v = of_bits(b)
        if not math.isnan(v) and not math.isinf(v):
            values.append(v)
    rows = []
    seen = set()
    for v in values:
        b = bits_of(v)
        if b in seen:
            continue
        seen.add(b)
        t = text(v)
        r = repr(v)
        rows.append((b, t, t.replace('e', 'e') != python_style(r)))
    # Keep the hand-picked values, every value where the rule differs from
    # Python's round-trip repr, and a sample of the rest.
    keep = []
    for i, (b, t, differs) in enumerate(rows):
        if i < 29 or differs or i % 9 == 0:
            keep.append((b, t))
    for b, t in keep:
        print(f'    {{0x{b:016x}u, "{t}"}},')


def python_style(r):
    # Python's repr in this layout, to spot where the two rules part.
    x = float(r)
    if x == 0 or math.isinf(x) or math.isnan(x):
        return text(x)
    neg = r.startswith('-')
    if neg:
        r = r[1:]
    mant, _, exp = r.partition('e')
    exp = int(exp or 0)
    ip, _, fp = mant.partition('.')
    digits = (ip + fp).lstrip('0')
    point = len(ip) + exp  # digits before the point
    lead = len(ip + fp) - len((ip + fp).lstrip('0'))
    point -= lead
    digits = digits.rstrip('0') or '0'
    E = point - 1
    if -1 <= E <= 6:
        if E == -1:
            s = '0.' + digits
        else:
            s = digits[:E + 1].ljust(E + 1, '0') + '.' + (digits[E + 1:] or '0')
    else:
        s = digits[0] + '.' + (digits[1:] or '0') + 'e' + str(E)
    return ('-' if neg else '') + s


if __name__ == '__main__':
    main()
