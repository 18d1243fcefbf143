#!/usr/bin/python3
"""Writes the seed inputs of the fuzz targets from the test generators.

OUTDIR/request_unpack_fuzz: every golden message of
tests/server/gen_message_bytes.py (requests, and replies as near misses);
OUTDIR/pfi_load_fuzz: every index fixture of tests/server/gen_pfi.py;
OUTDIR/ucdbin_read_fuzz: pairs of AVS UCD binary files of
tests/filter/readers/gen_ucdbin.py (a first step and a later one), each
led by the first file's length as a little-endian uint32;
OUTDIR/ucdinp_read_fuzz: the multi-step text files of
tests/filter/readers/gen_ucdinp.py and a few small hand-written ones;
OUTDIR/stl_read_fuzz: the ASCII and binary files of
tests/filter/readers/gen_stl.py;
OUTDIR/filter_param_fuzz: a few filter parameter files.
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

params = os.path.join(outdir, "filter_param_fuzz")
os.makedirs(params, exist_ok=True)
PARAM_SEEDS = [
    "in_dir=/data/run\nin_prefix=case\nin_suffix=.inp\nformat=%05d\nstart_step=1\nend_step=3\n"
    "out_dir=out\nout_prefix=case.\nn_layer=2\nfile_type=1\nfile_number=4\n",
    "# structured grid\nfield_file=grid.fld\nelement_average=1000\ncomponent=0\nblocksize=4096\n",
    "stl_bin_file=part.stl\nmpi_volume_div=2\nmpi_step_div=1\nmpi_div=1\ntemp_delete=0\n",
    "plot3d_config_file=p3d.cfg\noutput_type=0\n  #layer_number=9\nnodesearch=1\r\n",
    "vtk_in_prefix=v\nucd_inp=a.inp\nmulti_element_type=1\navsucd=1\nheadfoot=1\n",
]
for number, text in enumerate(PARAM_SEEDS):
    with open(os.path.join(params, "param%02d.txt" % number), "w") as f:
        f.write(text)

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

ucdinp = os.path.join(outdir, "ucdinp_read_fuzz")
os.makedirs(ucdinp, exist_ok=True)
with tempfile.TemporaryDirectory() as fixtures:
    subprocess.run([sys.executable, os.path.join(root, "tests", "filter", "readers",
                                                 "gen_ucdinp.py"), fixtures], check=True)
    for name in ("tet_data.inp", "tet_data_geom.inp"):
        with open(os.path.join(fixtures, name), "rb") as f:
            text = f.read()
        with open(os.path.join(ucdinp, name), "wb") as f:
            f.write(text)
small = {
    "two_steps.inp": "2\ndata\nstep1\n3 1\n1 0 0 0\n2 1 0 0\n3 0 1 0\n1 1 tri 1 2 3\n"
                     "1 1\n1 1\nv, m\n1 1.0\n2 2.0\n3 3.0\n1 1\nc, n\n1 4.0\n"
                     "step2\n1 1\n1 1\nv, m\n1 1.5\n2 2.5\n3 3.5\n1 1\nc, n\n1 5.0\n",
    "data_geom.inp": "# c\n2\n\ndata_geom\nstep1\n2 1\n0\t0 0 0\n1 1 0 0\n7 1 line 0 1\n"
                     "2 0\n2 1 1\na,b\nc\n0 1 2\n1 3 4\nstep2\n2 1\n0 0 0 0\n1 1 0 0\n"
                     "7 1 line 0 1\n2 0\n2 1 1\na,b\nc\n0 1 2\n1 3 4\n",
}
for name, text in small.items():
    with open(os.path.join(ucdinp, name), "w") as f:
        f.write(text)

stl = os.path.join(outdir, "stl_read_fuzz")
os.makedirs(stl, exist_ok=True)
with tempfile.TemporaryDirectory() as fixtures:
    subprocess.run([sys.executable, os.path.join(root, "tests", "filter", "readers",
                                                 "gen_stl.py"), fixtures], check=True)
    for name in sorted(os.listdir(fixtures)):
        if name.endswith(".stl"):
            with open(os.path.join(fixtures, name), "rb") as f:
                content = f.read()
            with open(os.path.join(stl, name), "wb") as f:
                f.write(content)
