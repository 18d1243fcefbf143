#!/usr/bin/python3
"""Prints the expected counts and statistics of the binning table in
FrequencyTable_test.cpp. Run with /usr/bin/python3 (it needs Debian's numpy).

The values are float32(m) / float32(scale) + float32(offset) with
m = (k * 7919) % modulus for k = 0 .. count - 1, made the same way by the
test. Each accepted value (min <= v <= max, in double) goes to bin
trunc((v - min) / w) with w = (max - min) / (nbins - 1); numpy's bincount
counts the bins.
"""
import numpy as np

CASES = [
    # name, nbins, min, max, count, modulus, scale, offset
    ("exact width", 11, -2.5, 12.5, 1000, 160, 8.0, -4.0),
    ("inexact width", 7, 0.1, 0.7, 997, 200, 160.0, -0.125),
]

for name, nbins, mn, mx, count, modulus, scale, offset in CASES:
    m = (np.arange(count, dtype=np.int64) * 7919) % modulus
    v32 = m.astype(np.float32) / np.float32(scale) + np.float32(offset)
    v = v32.astype(np.float64)
    w = (mx - mn) / float(nbins - 1)
    accepted = v[(v >= mn) & (v <= mx)]
    index = np.trunc((accepted - mn) / w).astype(np.int64)
    bins = np.bincount(index, minlength=nbins)
    assert len(bins) == nbins
    mean = len(accepted) / nbins
    variance = float(np.sum((bins - mean) ** 2) / nbins)
    print('    {"%s", %d, %r, %r, %d, %d, %r, %r,' % (name, nbins, mn, mx, count, modulus,
                                                   scale, offset))
    print("     {%s}," % ", ".join(str(b) for b in bins))
    print("     %d, %r, %r}," % (bins.max(), mean, variance))
