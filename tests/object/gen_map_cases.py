#!/usr/bin/python3
"""Prints the expected tables and lookups of ColorMap_test.cpp and
OpacityMap_test.cpp. Run with /usr/bin/python3 (it needs Debian's numpy).

Every float operation of the maps is modelled exactly: each operation is
rounded to float32 once, each fused multiply-add once, with Fractions. The
hue ramp's bytes are checked against colorsys (within one unit). The fused
lookup cases are values where rounding the product on its own would give a
different result.
"""
import colorsys
from fractions import Fraction

import numpy as np


def f32(x):
    """x (a Fraction or float) rounded once to the nearest float32, ties to even."""
    x = Fraction(x)
    guess = np.float32(float(x))
    candidates = [guess, np.nextafter(guess, np.float32(np.inf)),
                  np.nextafter(guess, np.float32(-np.inf))]

    def key(c):
        distance = abs(Fraction(float(c)) - x)
        odd = int(np.array(c, dtype=np.float32).view(np.uint32)) & 1
        return (distance, odd)

    return float(min(candidates, key=key))


def fma(a, b, c):
    return f32(Fraction(a) * Fraction(b) + Fraction(c))


def mul(a, b):
    return f32(Fraction(a) * Fraction(b))


def add(a, b):
    return f32(Fraction(a) + Fraction(b))


def div(a, b):
    return f32(Fraction(a) / Fraction(b))


def byte(value):
    return int(value) % 256  # int() truncates toward zero


def near(a, b):
    return abs(add(a, -b)) < 1e-6


def hsv_to_rgb(h, s, v):
    if abs(s) < 1e-6:
        return (byte(mul(v, 255)),) * 3
    hue = h if h < 1 else add(h, -1)
    x = mul(hue, 6)
    i = int(x)
    f = add(x, -i)
    p = fma(-v, s, v)
    q = fma(-f, mul(s, v), v)
    t = fma(s, fma(v, f, -v), v)
    rgb = {0: (v, t, p), 1: (q, v, p), 2: (p, v, t), 3: (p, q, v), 4: (t, p, v)}.get(i, (v, p, q))
    return tuple(byte(fma(255, c, 0.5)) for c in rgb)


def hue_ramp(resolution):
    step = div(240, resolution - 1)
    table = []
    for i in range(resolution):
        hue = div(fma(-i, step, 240), 360)
        rgb = hsv_to_rgb(hue, 1.0, 1.0)
        reference = [255 * c + 0.5 for c in colorsys.hsv_to_rgb(max(hue, 0.0), 1.0, 1.0)]
        assert all(abs(b - int(r)) <= 1 for b, r in zip(rgb, reference)), (i, rgb, reference)
        table.append(rgb)
    return table


def point_table(points, low, high, mn, mx, resolution, interpolate, none):
    """The table of sorted points with the end points added (as create does)."""
    points = sorted(points, key=lambda p: p[0])
    if mn < points[0][0]:
        points.insert(0, (mn, low))
    if points[-1][0] < mx:
        points.append((mx, high))
    step = div(add(mx, -mn), resolution - 1)
    x = mn
    table = []
    for _ in range(resolution):
        left = (mn, low)
        result = None
        for value, out in points:
            if near(value, x):
                result = out
                break
            if value > x:
                result = interpolate(x, left, (value, out))
                break
            left = (value, out)
        if result is None:
            result = points[-1][1] if near(points[-1][0], mx) else none
        table.append(result)
        x = add(x, step)
    return points, table


def color_interpolate(x, left, right):
    return tuple(byte(add(l, div(mul(add(x, -left[0]), r - l), add(right[0], -left[0]))))
                 for l, r in zip(left[1], right[1]))


def opacity_interpolate(x, left, right):
    return add(left[1], div(mul(add(x, -left[0]), add(right[1], -left[1])),
                            add(right[0], -left[0])))


def lookup_t(x, mn, mx, resolution):
    return mul(div(add(x, -mn), add(mx, -mn)), resolution - 1)


def color_at(table, x, mn, mx, fused=True):
    last = len(table) - 1
    if x <= mn:
        return table[0]
    if x >= mx:
        return table[last]
    t = lookup_t(x, mn, mx, len(table))
    i = int(t)
    if i + 1 > last:
        return table[last]
    c0, c1 = table[i], table[i + 1]
    if fused:
        return tuple(byte(add(fma(b - a, t, a * (i + 1)), -(b * i))) for a, b in zip(c0, c1))
    return tuple(byte(add(add(mul(b - a, t), a * (i + 1)), -(b * i))) for a, b in zip(c0, c1))


def opacity_at(table, x, mn, mx, fused=True):
    last = len(table) - 1
    if x <= mn:
        return table[0]
    if x >= mx:
        return table[last]
    t = lookup_t(x, mn, mx, len(table))
    i = int(t)
    if i + 1 > last:
        return table[last]
    a = add(i + 1, -t)
    b = add(t, -i)
    if fused:
        return fma(table[i], a, mul(table[i + 1], b))
    return add(mul(table[i], a), mul(table[i + 1], b))


def fl(x):
    text = "%.9g" % x
    return text + (".0f" if "." not in text and "e" not in text else "f")


def rgb(c):
    return "{%d, %d, %d}" % c


def fused_color_cases(table, mn, mx, count):
    """Lookups just around the values where an interpolated channel is a whole
    number, where the fused and the separate rounding can disagree."""
    found = []
    last = len(table) - 1
    for i in range(last):
        for a, b in zip(table[i], table[i + 1]):
            d = abs(b - a)
            for j in range(1, d, 7):
                x0 = np.float32(mn + (mx - mn) * (i + j / d) / last)
                for k in (-1, 0, 1):
                    x = float(x0 + np.float32(k) * np.spacing(x0))
                    if color_at(table, x, mn, mx, True) != color_at(table, x, mn, mx, False):
                        found.append(x)
                        if len(found) == count:
                            return found
    return found


def fused_opacity_cases(table, mn, mx, count):
    found = []
    for k in range(1, 2000):
        x = f32(mn + (mx - mn) * k / 1999)
        if opacity_at(table, x, mn, mx, True) != opacity_at(table, x, mn, mx, False):
            found.append(x)
            if len(found) == count:
                break
    return found


if __name__ == "__main__":
    ramp = hue_ramp(256)
    print("// hue ramp, resolution 256")
    for i in (0, 1, 21, 42, 64, 85, 100, 128, 150, 170, 191, 212, 233, 254, 255):
        print('        {%d, %s},' % (i, rgb(ramp[i])))

    print("// hue ramp, resolution 2 and 3")
    print("        " + ", ".join(rgb(c) for c in hue_ramp(2)))
    print("        " + ", ".join(rgb(c) for c in hue_ramp(3)))

    print("// colour points (0.3 red), (0.7 blue) over [0, 1], resolution 11")
    red, blue = (255, 0, 0), (0, 0, 255)
    _, table = point_table([(f32(0.3), red), (f32(0.7), blue)], (0, 0, 0), (255, 255, 255),
                           0.0, 1.0, 11, color_interpolate, (0, 0, 0))
    print("        " + ", ".join(rgb(c) for c in table))

    print("// colour lookups in that table over [0, 1]")
    xs = [f32(v) for v in (0.001, 0.05, 0.25, 0.3, 0.5, 0.66, 0.85, 0.999, 0.99999)]
    for x in xs + fused_color_cases(table, 0.0, 1.0, 4):
        print("        {%s, %s}," % (fl(x), rgb(color_at(table, x, 0.0, 1.0))))

    print("// opacity ramp, resolution 256")
    step = div(1, 255)
    for i in (0, 1, 51, 127, 128, 200, 254, 255):
        print("        {%d, %s}," % (i, fl(mul(step, i))))

    print("// opacity points (0.3 0.8), (0.7 0.2) over [0, 1], resolution 11")
    _, otable = point_table([(f32(0.3), f32(0.8)), (f32(0.7), f32(0.2))], 0.0, 1.0,
                            0.0, 1.0, 11, opacity_interpolate, 0.0)
    print("        " + ", ".join(fl(o) for o in otable))

    print("// opacity lookups in that table over [0, 1]")
    xs = [f32(v) for v in (0.001, 0.05, 0.25, 0.3, 0.5, 0.66, 0.999)]
    for x in xs + fused_opacity_cases(otable, 0.0, 1.0, 4):
        print("        {%s, %s}," % (fl(x), fl(opacity_at(otable, x, 0.0, 1.0))))
