#!/usr/bin/python3
"""Prints the expected values of TransferFunction_test.cpp and
tests/mapper/MapperBase_test.cpp. Run with /usr/bin/python3 (it needs Debian's
numpy).

The float arithmetic is modelled exactly with the helpers of gen_map_cases.py.
The moved control points are values where rounding the product on its own,
instead of fusing it with the sum, would give a different float.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_map_cases import (add, color_at, div, fl, fma, f32, hue_ramp, mul,  # noqa: E402
                           opacity_at, rgb)


def moved(v, a, b, mn, mx, fused=True):
    ratio = div(add(v, -a), add(b, -a))
    if fused:
        return fma(add(mx, -mn), ratio, mn)
    return add(mul(add(mx, -mn), ratio), mn)


def fused_move_cases(a, b, mn, mx, count):
    found = []
    for k in range(1, 5000):
        v = f32(a + (b - a) * k / 4999)
        if moved(v, a, b, mn, mx) != moved(v, a, b, mn, mx, False):
            found.append(v)
            if len(found) == count:
                break
    return found


if __name__ == "__main__":
    a, b, mn, mx = f32(-1.5), f32(3.25), f32(10.1), f32(-7.3)
    print("// points moved from [-1.5, 3.25] to [10.1, -7.3]")
    for v in [f32(x) for x in (-1.5, 0.2, 3.25, 5.0)] + fused_move_cases(a, b, mn, mx, 4):
        print("        {%s, %s}," % (fl(v), fl(moved(v, a, b, mn, mx))))

    lo, hi = f32(-2.5), f32(7.0)
    ramp = hue_ramp(256)
    opacities = [mul(div(1, 255), i) for i in range(256)]
    print("// default tables over [-2.5, 7]: x, colour, opacity")
    for x in [f32(v) for v in (-3.0, -2.5, -1.0, 0.0, 1.3, 2.25, 4.9, 6.99, 7.0)]:
        print("        {%s, %s, %s}," % (fl(x), rgb(color_at(ramp, x, lo, hi)),
                                        fl(opacity_at(opacities, x, lo, hi))))
