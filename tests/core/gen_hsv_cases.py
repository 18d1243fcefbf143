#!/usr/bin/python3
"""Prints the expected values of the colour conversion tables in
Color_test.cpp. Run with /usr/bin/python3 (it needs Debian's numpy).

Reference values come from Python's colorsys, computed in double precision
on the float inputs. Our conversion works in float and rounds each channel
as 255 c + 0.5 truncated (a grey as 255 v truncated), so an HSV case is kept
only when the double value of 255 c + 0.5 is far enough from an integer
(or exactly on one) that float rounding cannot move the byte, and when an exact model of the
float arithmetic (each operation rounded to float once, each fused
multiply-add rounded once) gives the same bytes.

The second HSV table holds cases where the fused multiply-adds decide a
byte: the exact model with fused operations and the same model with every
product rounded on its own disagree. Their expected bytes come from the
fused model; colorsys is within one unit of them.
"""
import colorsys
import math
import random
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


def byte(value):
    return int(value) % 256  # int() truncates toward zero


def model_hsv_to_rgb(h, s, v, fused):
    if abs(s) < 1e-6:
        grey = byte(mul(v, 255))
        return (grey, grey, grey)
    hue = h if h < 1 else add(h, -1)
    x = mul(hue, 6)
    i = int(x)
    f = add(x, -i)
    if fused:
        p = fma(-v, s, v)
        q = fma(-f, mul(s, v), v)
        t = fma(s, fma(v, f, -v), v)
    else:
        p = add(v, -mul(v, s))
        q = add(v, -mul(f, mul(s, v)))
        t = add(v, mul(s, add(mul(v, f), -v)))
    rgb = {0: (v, t, p), 1: (q, v, p), 2: (p, v, t), 3: (p, q, v), 4: (t, p, v)}.get(i, (v, p, q))
    if fused:
        return tuple(byte(fma(255, c, 0.5)) for c in rgb)
    return tuple(byte(add(mul(255, c), 0.5)) for c in rgb)


def colorsys_bytes(h, s, v):
    """colorsys's channels with our byte rule, or None when too close to call."""
    if s == 0:
        grey = 255 * v
        if 0 < abs(grey - round(grey)) < 1e-3:
            return None
        return (byte(grey),) * 3
    out = []
    for c in colorsys.hsv_to_rgb(h, s, v):
        value = 255 * c + 0.5
        if 0 < abs(value - round(value)) < 1e-3:
            return None
        out.append(byte(value))
    return tuple(out)


def fl(x):
    text = "%.9g" % x
    return text + (".0f" if "." not in text and "e" not in text else "f")


def hsv_row(name, h, s, v, rgb):
    return '        {"%s", %s, %s, %s, {%d, %d, %d}},' % ((name, fl(h), fl(s), fl(v)) + rgb)


def plain_hsv_cases():
    cases = [("red", 0, 1, 1), ("green", 0.33333334, 1, 1), ("blue", 0.6666667, 1, 1),
             ("grey truncates", 0, 0, 0.5), ("half red rounds up", 0, 1, 0.5),
             ("hue 1 is red", 1, 1, 1), ("hue 1.5 is cyan", 1.5, 1, 1),
             ("yellow", 1 / 6, 1, 1), ("magenta", 5 / 6, 1, 1), ("black", 0.25, 1, 0),
             ("white", 0, 0, 1)]
    rng = random.Random(20240611)
    while len(cases) < 40:
        cases.append(("random %d" % len(cases), rng.uniform(0, 1.2), rng.uniform(0.05, 1),
                      rng.uniform(0, 1)))
    for name, h, s, v in cases:
        h, s, v = f32(h), f32(s), f32(v)
        expected = colorsys_bytes(h, s, v)
        if expected is None or expected != model_hsv_to_rgb(h, s, v, fused=True):
            continue
        yield hsv_row(name, h, s, v, expected)


# Inputs where the single rounding of the fused multiply-adds changes a byte.
FUSED_CANDIDATES = [
    (0.868164062, 0.569824219, 0.456298828), (0.799346387, 0.905882359, 0.796078444),
    (0.805175781, 0.961181641, 0.807617188), (0.918212891, 0.421875, 0.926513672),
    (0.326904297, 0.158203125, 0.455566406), (0.0952148438, 0.476074219, 0.0270996094),
    (0.312011719, 0.926269531, 0.418212891), (0.55859375, 0.750488281, 0.620605469),
]


def fused_hsv_cases():
    for n, (h, s, v) in enumerate(FUSED_CANDIDATES):
        h, s, v = f32(h), f32(s), f32(v)
        fused = model_hsv_to_rgb(h, s, v, fused=True)
        if fused == model_hsv_to_rgb(h, s, v, fused=False):
            continue
        reference = [255 * c + 0.5 for c in colorsys.hsv_to_rgb(h, s, v)]
        assert all(abs(b - math.floor(r)) <= 1 for b, r in zip(fused, reference))
        yield hsv_row("fused %d" % n, h, s, v, fused)


def rgb_cases():
    cases = [("red", 255, 0, 0), ("blue", 0, 0, 255), ("grey", 128, 128, 128),
             ("red and green tie", 255, 255, 0), ("green and blue tie", 0, 255, 255),
             ("red and blue tie", 255, 0, 255), ("black", 0, 0, 0),
             ("red, blue above green", 200, 10, 60)]
    rng = random.Random(7)
    while len(cases) < 30:
        cases.append(("mix %d" % len(cases),) + tuple(rng.randrange(256) for _ in range(3)))
    for name, r, g, b in cases:
        h, s, v = colorsys.rgb_to_hsv(r / 255, g / 255, b / 255)
        yield '        {"%s", {%d, %d, %d}, %.9f, %.9f, %.9f},' % (name, r, g, b, h, s, v)


if __name__ == "__main__":
    print("    // HSV to RGB, from colorsys")
    print("\n".join(plain_hsv_cases()))
    print("    // HSV to RGB, where the fused multiply-adds decide a byte")
    print("\n".join(fused_hsv_cases()))
    print("    // RGB to HSV, from colorsys")
    print("\n".join(rgb_cases()))
