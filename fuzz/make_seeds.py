#!/usr/bin/python3
"""Writes the seed inputs of the fuzz targets from the test generators.

OUTDIR/request_unpack_fuzz: every golden message of
tests/server/gen_message_bytes.py (requests, and replies as near misses);
OUTDIR/pfi_load_fuzz: every index fixture of tests/server/gen_pfi.py.
Usage: make_seeds.py OUTDIR
"""
import os
import re
import subprocess
import sys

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
