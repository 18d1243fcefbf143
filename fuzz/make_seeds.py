#!/usr/bin/python3
"""Writes the seed inputs of the fuzz targets from the test generators.

OUTDIR/request_unpack_fuzz: every golden message of
tests/server/gen_message_bytes.py (requests, and replies as near misses);
OUTDIR/pfi_load_fuzz: every index fixture of tests/server/gen_pfi.py;
OUTDIR/ucdbin_read_fuzz: pairs of AVS UCD binary files of
tests/filter/readers/gen_ucdbin.py (a first step and a later one), each
led by the first file's length as a little-endian uint32.
Usage: make_seeds.py OUTDIR
"""
import os
import re
import struct
import subprocess
import sys
import tempfile

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
outdir = sys.argv[1]
generators = os.path.join(root, "tests", "server")

requests = os.path.join(outdir, "request_unpack_fuzz")
os.makedirs(requests, exist_ok=True)
listing = subprocess.run([sys.executable, os.path.join(generators, "gen_message_bytes.py")],
                         check=True, capture_output=True, text=True).stdout
messages = []
for line in listing.splitlines():
    if line.startswith("//"):
        messages.append("")
    else:
        match = re.fullmatch(r'\s*"([0-9a-f]*)"', line)
        if match and messages:
            messages[-1] += match.group(1)
for number, hexed in enumerate(messages):
    with open(os.path.join(requests, "message%02d.bin" % number), "wb") as f:
        f.write(bytes.fromhex(hexed))

indexes = os.path.join(outdir, "pfi_load_fuzz")
os.makedirs(indexes, exist_ok=True)
subprocess.run([sys.executable, os.path.join(generators, "gen_pfi.py"), indexes], check=True)

ucdbin = os.path.join(outdir, "ucdbin_read_fuzz")
os.makedirs(ucdbin, exist_ok=True)
with tempfile.TemporaryDirectory() as fixtures:
    subprocess.run([sys.executable, os.path.join(root, "tests", "filter", "readers",
                                                 "gen_ucdbin.py"), fixtures], check=True)

    def read(name):
        with open(os.path.join(fixtures, name), "rb") as f:
            return f.read()

    pairs = [("steps_m%d_00000.ucd" % m, "steps_m%d_%05d.ucd" % (m, s))
             for m in (0, 1) for s in (1, 2, 3, 4)]
    pairs += [("hex_m%d_d%d_n%d_e%d_00000.ucd" % (m, d, t, t),) * 2
              for m in (0, 1) for d in (1, 2) for t in (1, 2, 3, 4)]
    pairs += [(name,) * 2 for name in ("mixed_00000.ucd", "skipid_00000.ucd", "twice_00000.ucd",
                                       "temporary_00000.ucd", "big_m1_d2_n4_e3_00000.ucd")]
    for number, (first, later) in enumerate(pairs):
        head = read(first)
        with open(os.path.join(ucdbin, "pair%02d.bin" % number), "wb") as f:
            f.write(struct.pack("<I", len(head)) + head + read(later))
