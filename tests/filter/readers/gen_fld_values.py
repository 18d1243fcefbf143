#!/usr/bin/python3
"""Writes the value files of the filter's AVS field value-reader tests into a
directory, with numpy (little-endian):

  a.dat, b.dat   float32[3]: kind 0 and kind 1 of a three-node grid;
  series.dat     three steps, each an int32 step number (the 4 bytes a
                 skip=4 entry passes over) and float32[3];
  one_short.dat  float32[2]: one item short of a three-node grid;
  item_byte.dat, item_short.dat, item_integer.dat, item_double.dat
                 uint8[3], int16[3], int32[3], float64[3]: one file per
                 binary item type;
  step00001.val  the per-step value file: records of 80, 80, 4 and 80 bytes
                 (filled with the bytes of float32 1e30, which must not
                 reach the values), then float32[3];
  text.txt       a title line, then "9 9 1 8 2 8" and "3": skip 1, offset 2
                 and stride 2 take 1, 2, 3;
  textshort.txt  two numbers, one short of three;
  fortran.txt    numbers with Fortran's D exponent, which are no numbers here;
  longtext.txt   one value of 300 digits, longer than any number;
  single.dat     the single value file: records of an int32 step number
                 (4, then 5) and float32[3];
  interleaved.dat
                 float32[6]: a.dat and b.dat node by node (a0 b0 a1 b1 a2
                 b2), two variables of one file read with stride 2;
  interleaved_short.dat
                 int16[6]: two variables node by node (kinds short0 and
                 short1);
  interleaved_series.dat
                 three steps, each an int32 step number and float32[6]:
                 two variables node by node (kinds seriesS_0 and seriesS_1).

expect.txt holds one line per file: its name and the float32 values a
reader must deliver from it.
Usage: gen_fld_values.py OUTDIR
"""
import os
import sys

import numpy as np

outdir = sys.argv[1]
os.makedirs(outdir, exist_ok=True)
expect = []


def write(name, array, expected=None):
    with open(os.path.join(outdir, name), "wb") as f:
        f.write(array.tobytes())
    values = array if expected is None else expected
    expect.append(name + " " + " ".join(repr(float(np.float32(v))) for v in values))


write("a.dat", np.array([1.5, -2.0, 4.25], dtype="<f4"))
write("b.dat", np.array([10.0, 20.0, -30.0], dtype="<f4"))

series = bytearray()
for step in range(3):
    series += np.array([step], dtype="<i4").tobytes()
    series += (np.arange(3, dtype="<f4") + 10.0 * step + 1.0).tobytes()
with open(os.path.join(outdir, "series.dat"), "wb") as f:
    f.write(bytes(series))
for step in range(3):
    expect.append("series%d " % step + " ".join(repr(10.0 * step + 1.0 + j) for j in range(3)))

write("one_short.dat", np.array([1.0, 2.0], dtype="<f4"))
write("item_byte.dat", np.array([0, 127, 255], dtype="u1"))
write("item_short.dat", np.array([-32768, -1, 32767], dtype="<i2"))
write("item_integer.dat", np.array([-2147483648, 7, 2147483647], dtype="<i4"))
write("item_double.dat", np.array([-1.5, 0.25, 3.0e38], dtype="<f8"))

filler = np.full(61, 1.0e30, dtype="<f4").tobytes()[:244]
values = np.array([5.0, -2.0, 7.0], dtype="<f4")
with open(os.path.join(outdir, "step00001.val"), "wb") as f:
    f.write(filler + values.tobytes())
expect.append("step00001.val " + " ".join(repr(float(v)) for v in values))

with open(os.path.join(outdir, "text.txt"), "w") as f:
    f.write("title line\n9 9 1 8 2 8\n3\n")
expect.append("text.txt 1.0 2.0 3.0")
with open(os.path.join(outdir, "textshort.txt"), "w") as f:
    f.write("1 2\n")
with open(os.path.join(outdir, "fortran.txt"), "w") as f:
    f.write("1.0D+00 2.0D+00 3.0D+05\n")
with open(os.path.join(outdir, "longtext.txt"), "w") as f:
    f.write("1" * 300 + " 2 3\n")

single = bytearray()
for step, row in ((4, [0.5, 1.5, 2.5]), (5, [-4.0, 8.0, 16.0])):
    single += np.array([step], dtype="<i4").tobytes() + np.array(row, dtype="<f4").tobytes()
    expect.append("single%d " % step + " ".join(repr(v) for v in row))
with open(os.path.join(outdir, "single.dat"), "wb") as f:
    f.write(bytes(single))

a = np.array([1.5, -2.0, 4.25], dtype="<f4")
b = np.array([10.0, 20.0, -30.0], dtype="<f4")
np.stack([a, b], axis=1).tofile(os.path.join(outdir, "interleaved.dat"))
shorts = np.array([[-32768, 7], [1, 32767], [-5, 0]], dtype="<i2")
shorts.tofile(os.path.join(outdir, "interleaved_short.dat"))
for k in range(2):
    expect.append("short%d " % k + " ".join(repr(float(v)) for v in shorts[:, k]))

interleaved = bytearray()
for step in range(3):
    kinds = np.stack([np.arange(3) + 10.0 * step + 1.0, -(np.arange(3) + 10.0 * step + 0.5)],
                     axis=1).astype("<f4")
    interleaved += np.array([step], dtype="<i4").tobytes() + kinds.tobytes()
    for k in range(2):
        expect.append("series%d_%d " % (step, k) + " ".join(repr(float(v)) for v in kinds[:, k]))
with open(os.path.join(outdir, "interleaved_series.dat"), "wb") as f:
    f.write(bytes(interleaved))

with open(os.path.join(outdir, "expect.txt"), "w") as f:
    f.write("\n".join(expect) + "\n")
