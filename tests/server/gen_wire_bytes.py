#!/usr/bin/python3
"""Golden byte strings for Serializer_test.cpp and
server/synthesis/VariableRange_test.cpp.

Each form is built from its field list with Python's struct module, apart
from the code under test: a string is u64 (length + 1), the text and a NUL; a
variable range is u64 N, N entries (name as a string, f32 minimum), u64 M and
M entries (name, f32 maximum), names ascending; a camera is 9 f32 rotation
(row-major), 3 f32 translation, 3 f32 scaling, int32 projection, 3 f32
position, up and look-at each, f32 field of view, back, front, right, left,
bottom, top, u64 window width and height (144 bytes); a table transfer
function is u64 R, f32 maximum, f32 minimum, 3R colour bytes, R f32
opacities; all little-endian.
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

print("// cameras")
def camera_form(rotation, translation, scaling, projection, position, up, look_at,
                fov, back, front, right, left, bottom, top, width, height):
    return (struct.pack("<9f", *rotation) + struct.pack("<3f", *translation)
            + struct.pack("<3f", *scaling) + struct.pack("<i", projection)
            + struct.pack("<3f", *position) + struct.pack("<3f", *up)
            + struct.pack("<3f", *look_at)
            + struct.pack("<7f", fov, back, front, right, left, bottom, top)
            + struct.pack("<QQ", width, height))
# Every field distinct, a projection type that is neither 0 nor 1 and a
# window width beyond 32 bits.
show("every field", camera_form(
    (0.5, -0.25, 1.5, 2.0, 3.0, 4.0, -1.0, 0.125, 7.0), (10.0, -20.0, 30.5),
    (1.5, 2.0, 0.75), 7, (1.0, 2.0, 3.0), (0.0, 1.0, 0.5), (-1.0, -2.0, -3.0),
    30.0, 1500.0, 0.5, 6.0, -6.0, -4.0, 4.0, 4294967297, 1080))
# A default camera: identity transform, perspective, eye (0, 0, 12), up
# (0, 1, 0), field of view 45, back 2000, front 1, right 5, left -5,
# bottom -5, top 5, window 512 x 512.
show("default", camera_form(
    (1, 0, 0, 0, 1, 0, 0, 0, 1), (0, 0, 0), (1, 1, 1), 0, (0, 0, 12), (0, 1, 0),
    (0, 0, 0), 45, 2000, 1, 5, -5, -5, 5, 512, 512))

print("// table transfer functions")
def table_form(minimum, maximum, colors, opacities):
    resolution = len(opacities)
    assert len(colors) == 3 * resolution
    return (struct.pack("<Qff", resolution, maximum, minimum) + bytes(colors)
            + struct.pack("<%df" % resolution, *opacities))
show("resolution 4", table_form(-1.5, 2.25, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 255],
                                [0.0, 0.25, 0.5, 1.0]))
