#!/usr/bin/python3
"""Writes the seed inputs of the fuzz targets from the test generators.

OUTDIR/request_unpack_fuzz: every golden message of
tests/server/gen_message_bytes.py (requests, and replies as near misses);
OUTDIR/pfi_load_fuzz: every index fixture of tests/server/gen_pfi.py;
OUTDIR/filter_param_fuzz: a few filter parameter files.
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
