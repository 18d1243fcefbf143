#!/usr/bin/python3
"""Expected colour bytes of the synthesis tests: each colour transfer
function stands for channel / 255 (in float), the synthesis is evaluated in
double, narrowed to float, held to [0, 1], times 255.0 and truncated."""
import numpy as np

f = np.float32


def channel(c):
    return float(f(c) / f(255))


def byte_of(s):
    s = f(s)
    if not (s >= 0):
        return 0
    return int(float(min(s, f(1))) * 255.0)


t1 = (60, 70, 190)
t2 = (255, 0, 128)
# Rows of the synthesis table: {synthesis, r, g, b}.
for name, rgb in (
    ("t1", [byte_of(channel(a)) for a in t1]),
    ("t1*t2", [byte_of(channel(a) * channel(b)) for a, b in zip(t1, t2)]),
    ("(t1+t2)/2", [byte_of((channel(a) + channel(b)) / 2) for a, b in zip(t1, t2)]),
):
    print('        {"%s", %d, %d, %d},' % (name, *rgb))
