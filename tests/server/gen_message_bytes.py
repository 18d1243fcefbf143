#!/usr/bin/python3
"""Golden requests and replies for ParticleTransferMessage_test.cpp.

Every message is built from its field lists with Python's struct module,
apart from the code under test, all little-endian and unpadded:

request: char[11] header, int32 size, int32 kind; then by kind
  -3      u64 L + text + NUL (data-set path)
  1       parameter block (char sampling, int32 subpixel, int32 repeat,
          char node type, int32 component, int32 reserved, char shuffle,
          int32 crop type, 6 f32 crop, int32 particle limit, f32 density),
          data-set path, 144-byte camera
  -3, 1   u64 count of transfer functions, each: string name, string colour
          variable, f32 min, f32 max, string opacity variable, f32 min,
          f32 max, int32 type; type 0: int32 resolution and four strings;
          type 1: u64 R, f32 max, f32 min, 3R bytes, R f32; then u64 count
          of equations (two strings each) and the synthesis string
  >= 0    int32 timeParam (0: memory; 1: begin, end, memory; 2: step),
          int32 transParam (1: level index)
reply: char[18] status, 19 int32/f32 fields, variable ranges, int32
  histogram flag; flag 1: int32 pairs, each u64 n, n u64, u64 m, m u64;
  otherwise, outside the size, 3N f32 positions, 3N f32 normals, 3N bytes.

A string is u64 (length + 1), the text and a NUL. Run with /usr/bin/python3
and paste each block into its table.
"""
import struct


def string(text):
    data = text.encode()
    return struct.pack("<Q", len(data) + 1) + data + b"\0"


def path(text):
    data = text.encode()
    return struct.pack("<Q", len(data)) + data + b"\0"


def i32(*values):
    return struct.pack("<%di" % len(values), *values)


def f32(*values):
    return struct.pack("<%df" % len(values), *values)


def camera():
    # The "every field" camera of gen_wire_bytes.py.
    return (f32(0.5, -0.25, 1.5, 2.0, 3.0, 4.0, -1.0, 0.125, 7.0) + f32(10.0, -20.0, 30.5)
            + f32(1.5, 2.0, 0.75) + i32(7) + f32(1.0, 2.0, 3.0) + f32(0.0, 1.0, 0.5)
            + f32(-1.0, -2.0, -3.0) + f32(30.0, 1500.0, 0.5, 6.0, -6.0, -4.0, 4.0)
            + struct.pack("<QQ", 4294967297, 1080))


def request(kind, body, header=b"QOMX /1.0\0\0"):
    size = 19 + len(body)
    return header + i32(size, kind) + body


def time_block(time_param, values, trans_param, level=None):
    out = i32(time_param, *values) + i32(trans_param)
    if level is not None:
        out += i32(level)
    return out


def named(name, cvar, cmin, cmax, ovar, omin, omax, kind, rest):
    return (string(name) + string(cvar) + f32(cmin, cmax) + string(ovar) + f32(omin, omax)
            + i32(kind) + rest)


def synthesis_blocks(functions, equations, synthesis):
    out = struct.pack("<Q", len(functions)) + b"".join(functions)
    out += struct.pack("<Q", len(equations))
    for name, equation in equations:
        out += string(name) + string(equation)
    return out + string(synthesis)


def show(label, data):
    hexed = data.hex()
    print("// %s: %d bytes" % (label, len(data)))
    for i in range(0, len(hexed), 80):
        print('    "%s"' % hexed[i:i + 80])


def reply(status, fields, ranges, flag, tail):
    return status + fields + ranges + i32(flag) + tail


def range_form(minima, maxima):
    out = struct.pack("<Q", len(minima))
    for name, value in minima:
        out += string(name) + f32(value)
    out += struct.pack("<Q", len(maxima))
    for name, value in maxima:
        out += string(name) + f32(value)
    return out


def fields(size, particles):
    return (i32(size, 4, 2, 3, 1, particles, 8, 1, 10, 10) + f32(-1.0, -2.0, -3.0)
            + f32(1.0, 2.0, 3.0) + f32(-0.5, 8.5) + i32(1000, 500, 4, 1, 2))


def main():
    show("disconnect", request(-1, b""))
    show("end, header bytes 9 and 10 set", request(-2, b"", b"QOMX /1.0xy"))
    show("time step", request(0, time_block(2, [7], 0)))
    show("time range and level", request(0, time_block(1, [3, 9, 512], 1, 2)))
    show("unknown time parameter", request(5, time_block(3, [], 0)))

    functions = [
        named("t1", "q1", 0.0, 1.0, "q2", -1.0, 2.0, 0,
              i32(128) + string("x") + string("255-x") + string("0") + string("x/255")),
        named("t2", "_t2_var_c", -1.0, 1.0, "_t2_var_o", 0.0, 4.0, 1,
              struct.pack("<Qff", 2, 1.0, -1.0) + bytes([10, 20, 30, 40, 50, 60])
              + f32(0.25, 0.75)),
        named("t3", "", 0.0, 0.0, "", 0.0, 0.0, 9, b""),
    ]
    equations = [("_t1_var_c", "q1"), ("_t2_var_o", "q1*q2")]
    show("open", request(-3, path("/d/case") + synthesis_blocks(functions, equations, "t1*t2")))

    parameters = (b"m" + i32(3, 4) + b"s" + i32(2, 99) + b"o" + i32(2)
                  + f32(1.0, 2.0, 3.0, 4.0, 5.0, 6.0) + i32(1000000) + f32(1.5))
    assert len(parameters) == 55
    show("full", request(1, parameters + path("run/data") + camera()
                         + synthesis_blocks([], [], "") + time_block(2, [5], 1, 1)))

    empty = range_form([], [])
    size = 18 + 92 + len(empty) + 4
    assert size == 130
    particles = (f32(1, 2, 3, 4, 5, 6) + f32(0, 0, 1, 0, 1, 0) + bytes([255, 0, 0, 0, 128, 255]))
    show("particles (size 130, 54 bytes of arrays after it)",
         reply(b"QOMX /1.0 100 OK\r\n", fields(size, 2), empty, 0, particles))

    ranges = range_form([("t1_var_c", -1.0)], [("t1_var_c", 2.0)])
    pairs = (i32(2) + struct.pack("<Q2Q", 2, 5, 6) + struct.pack("<Q3Q", 3, 1, 2, 3)
             + struct.pack("<Q", 0) + struct.pack("<QQ", 1, 2**64 - 1))
    size = 18 + 92 + len(ranges) + 4 + len(pairs)
    show("histograms (size %d)" % size,
         reply(b"QOMX /1.0 100 OK\r\n", fields(size, 0), ranges, 1, pairs))


if __name__ == "__main__":
    main()
