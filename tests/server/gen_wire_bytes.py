#!/usr/bin/python3
"""Golden byte strings for Serializer_test.cpp and VariableRange_test.cpp.

Each form is built from its field list with Python's struct module, apart
from the code under test: a string is u64 (length + 1), the text and a NUL; a
variable range is u64 N, N entries (name as a string, f32 minimum), u64 M and
M entries (name, f32 maximum), names ascending, all little-endian.
Run with /usr/bin/python3 and paste each line into its table.
"""
import struct


def string_form(text):
    data = text.encode()
    return struct.pack("<Q", len(data) + 1) + data + b"\0"


def entries(pairs):
    out = struct.pack("<Q", len(pairs))
    for name, bits in sorted(pairs):
        out += string_form(name) + struct.pack("<I", bits)
    return out


def f32_bits(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


def range_form(minima, maxima):
    return entries(minima) + entries(maxima)


def show(label, data):
    print('    {"%s", %d, "%s"},' % (label, len(data), data.hex()))


print("// strings")
show("empty", string_form(""))
show("t1", string_form("t1"))
show("t1_var_c", string_form("t1_var_c"))

print("// variable ranges")
show("empty", range_form([], []))
show("one name of 8", range_form([("abcdefgh", f32_bits(-1.5))],
                                 [("abcdefgh", f32_bits(2.25))]))
# Names given out of order come out ascending, a proper prefix first; -0.0,
# a large value and a NaN with a payload must keep their bits.
show("three names", range_form(
    [("b", f32_bits(-0.0)), ("a", f32_bits(1e30)), ("ab", 0x7FC00123)],
    [("b", f32_bits(-0.0)), ("a", f32_bits(1e30)), ("ab", 0x7FC00123)]))
# Only the maxima hold "w".
show("maxima only name", range_form([("v", f32_bits(1.0))],
                                    [("v", f32_bits(4.0)), ("w", f32_bits(9.0))]))
# The string count covers "v", a NUL, "xy" and a NUL: the name is "v".
early = (struct.pack("<Q", 1) + struct.pack("<Q", 5) + b"v\0xy\0" + struct.pack("<f", 1.0)
         + struct.pack("<Q", 1) + struct.pack("<Q", 5) + b"v\0xy\0" + struct.pack("<f", 2.0))
show("early NUL", early)
