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
OUTDIR/filter_param_fuzz: a few filter parameter files;
OUTDIR/plot3d_record_fuzz: a few small PLOT3D record files and the files
of some fixtures of tests/filter_io_plot3d/gen_plot3d.py, each led by the
control byte of fuzz/plot3d_record_fuzz.cpp;
OUTDIR/fld_header_fuzz: a few AVS field headers (steps by EOT, DO blocks,
coordinate and variable lines, CRLF line ends);
OUTDIR/avs_ucd_fuzz: the AVS UCD fixtures of tests/importer/gen_ucd.f90;
OUTDIR/expression_fuzz: the expressions of
tests/server/synthesis/gen_expr_cases.py;
OUTDIR/subvolume_fuzz: the data sets of tests/importer/gen_subvolumes.py;
the ORVIML, AVS field and batch parameter-file targets: the documents and files of
their tests, written here. A target that reads several files takes them from
one input, joined by the separator of fuzz/FuzzFiles.h. The inputs kept in
fuzz/regressions/TARGET are added to the seeds of TARGET.
Usage: make_seeds.py OUTDIR
"""
import ast
import os
import re
import shutil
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
fld = os.path.join(outdir, "fld_header_fuzz")
os.makedirs(fld, exist_ok=True)
FLD_GRID = "# AVS field file\nndim=3\ndim1=4\ndim2=3\ndim3=2\nnspace=3\ndata=float\n"
FLD_SEEDS = [
    FLD_GRID + "veclen=1\nfield=uniform\nmin_ext=0 0 0\nmax_ext=1 2 3\n"
    "variable 1 file=v.dat filetype=binary skip=0\n",
    FLD_GRID + "veclen=2\nfield=rectilinear\ncoord 1 file=x.dat filetype=binary\n"
    "coord 2 file=y.dat filetype=binary\ncoord 3 file=z.dat filetype=binary\n"
    "variable 1 file=p0.dat filetype=binary\nvariable 2 file=t0.dat filetype=binary\nEOT\n"
    "variable 1 file=p1.dat filetype=binary\nvariable 2 file=t1.dat filetype=binary\nEOT\n",
    "nstep=4\n" + FLD_GRID + "veclen=1\nfield=irregular\n"
    "coord 1 file=xyz.dat filetype=binary skip=0 stride=3\n"
    "coord 2 file=xyz.dat filetype=binary skip=4 stride=3\n"
    "coord 3 file=xyz.dat filetype=binary skip=8 stride=3\n"
    "DO\nvariable 1 file=series.dat filetype=binary skip=4 close=0\nEOT\nENDDO\n",
    "ndim=2\r\ndim1=5\r\ndim2=5\r\nnspace=2\r\nveclen=1\r\ndata=byte\r\nfield=uniform\r\n"
    "variable 1 file=v.txt filetype=ascii skip=1 offset=2 stride=2\r\n",
]
for number, text in enumerate(FLD_SEEDS):
    with open(os.path.join(fld, "header%02d.fld" % number), "w") as f:
        f.write(text)
SEPARATOR = b"\n#####\n"


def target_dir(name):
    path = os.path.join(outdir, name)
    os.makedirs(path, exist_ok=True)
    return path


def write_seeds(name, seeds):
    """seeds: {file name: list of parts (bytes or str)}, joined by SEPARATOR."""
    path = target_dir(name)
    for seed, parts in seeds.items():
        data = SEPARATOR.join(p.encode("latin-1") if isinstance(p, str) else p for p in parts)
        with open(os.path.join(path, seed), "wb") as f:
            f.write(data)


def floats(values, order="<"):
    return struct.pack(order + "%df" % len(values), *values)


def uints(values):
    return struct.pack("<%dI" % len(values), *values)


def orviml(body):
    return '<?xml version="1.0" ?>\n<!-- Generated by a seed -->\n<ORVIML version="0.1">\n' + \
        body + "</ORVIML>\n"


def data_array(kind, values, form, typename):
    """A DataArray element of `values` as element text, or naming the
    external file of `kind` in "ascii" or "binary" form."""
    if form == "text":
        return '<DataArray type="%s">%s</DataArray>' % (
            typename, " ".join("%g" % v for v in values))
    return '<DataArray type="%s" file="vol_%s.dat" format="%s" />' % (typename, kind, form)


def external(values, typename, form):
    if form == "ascii":
        return ", ".join("%g" % v for v in values) + ", "
    return struct.pack("<%d%s" % (len(values), "f" if typename == "float" else "I"), *values)


# The unstructured volumes of the ORVIML tests: five nodes of three
# components, two tetrahedra, in the three storage forms.
values = [0.5, -1.25, 3, 1e6, 7.125, -0.001, 2, 4, 8, 16, 32, 64, 128, 256, -512]
coords = [0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1.5, -2.25, 3]
connections = [0, 1, 2, 3, 1, 2, 3, 4]
volumes = {}
for form in ("text", "ascii", "binary"):
    doc = orviml(
        '<Object type="UnstructuredVolumeObject">\n'
        '<UnstructuredVolumeObject cell_type="tetrahedra">\n'
        '<Node nnodes="5"><Value label="pressure" veclen="3" min_value="-1.5" '
        'max_value="1.23457e+06">%s</Value><Coord>%s</Coord></Node>\n'
        '<Cell ncells="2"><Connection>%s</Connection></Cell>\n'
        "</UnstructuredVolumeObject></Object>\n" % (
            data_array("value", values, form, "float"), data_array("coord", coords, form, "float"),
            data_array("connect", connections, form, "uint")))
    parts = [doc]
    if form != "text":
        parts += [external(values, "float", form), external(coords, "float", form),
                  external(connections, "uint", form)]
    volumes["volume_%s" % form] = parts
# A short text standing for a constant array, and a huge count with one value.
volumes["volume_repeated"] = [orviml(
    '<Object type="UnstructuredVolumeObject"><UnstructuredVolumeObject cell_type="hexahedra">'
    '<Node nnodes="8"><Value veclen="1"><DataArray type="double">2.5</DataArray></Value>'
    '<Coord><DataArray type="float">0 0 0 1 0 0 1 1 0 0 1 0 0 0 1 1 0 1 1 1 1 0 1 1</DataArray>'
    '</Coord></Node><Cell ncells="1"><Connection><DataArray type="uint">0 1 2 3 4 5 6 7'
    "</DataArray></Connection></Cell></UnstructuredVolumeObject></Object>")]
volumes["volume_huge_count"] = [orviml(
    '<Object type="UnstructuredVolumeObject"><UnstructuredVolumeObject cell_type="tetrahedra">'
    '<Node nnodes="999999999"><Value veclen="1"><DataArray type="float">1</DataArray></Value>'
    "</Node></UnstructuredVolumeObject></Object>")]
write_seeds("orviml_volume_fuzz", volumes)

images = {
    "gray_text": [orviml('<Object type="ImageObject"><ImageObject width="2" height="2">'
                         '<Pixel type="gray"><DataArray type="uchar">0 64 128 255</DataArray>'
                         "</Pixel></ImageObject></Object>")],
    "color_binary": [orviml('<Object type="ImageObject"><ImageObject width="2" height="1">'
                            '<Pixel type="color"><DataArray type="uchar" file="pic_pixel.dat" '
                            'format="binary" /></Pixel></ImageObject></Object>'),
                     bytes([255, 0, 0, 0, 0, 255])],
    "gray_ascii": [orviml('<Object type="ImageObject"><ImageObject width="3" height="1">'
                          '<Pixel type="gray"><DataArray type="float" file="pic_pixel.dat" '
                          'format="ascii" /></Pixel></ImageObject></Object>'), "1, 2.5, 300, "],
    "huge_image": [orviml('<Object type="ImageObject"><ImageObject width="999999995" height="3">'
                          '<Pixel type="gray"><DataArray type="uchar">0</DataArray></Pixel>'
                          "</ImageObject></Object>")],
}
write_seeds("orviml_image_fuzz", images)

points = ('<ColorMap><ColorMapValue s="0" r="0" g="0" b="255" />'
          '<ColorMapValue s="1" r="255" g="0" b="0" /></ColorMap>'
          '<OpacityMap><OpacityMapValue s="0" a="0" /><OpacityMapValue s="1" a="1" />'
          "</OpacityMap>")
functions = {
    "points": [orviml('<TransferFunction resolution="256" min_value="0" max_value="1">%s'
                      "</TransferFunction>" % points)],
    "tables_text": [orviml(
        '<TransferFunction resolution="4" min_value="-2.5" max_value="10"><ColorMap>'
        '<DataArray type="uchar">0 0 255 0 255 0 255 0 0 255 255 255 </DataArray></ColorMap>'
        '<OpacityMap><DataArray type="float">0 0.25 0.5 1 </DataArray></OpacityMap>'
        "</TransferFunction>")],
    "tables_binary": [orviml(
        '<TransferFunction resolution="2"><ColorMap><DataArray type="uchar" file="tf_cmap.dat" '
        'format="binary" /></ColorMap><OpacityMap><DataArray type="float" file="tf_omap.dat" '
        'format="binary" /></OpacityMap></TransferFunction>'),
        bytes([0, 0, 255, 255, 0, 0]), floats([0.0, 1.0])],
    "text_table": [orviml('<TransferFunction resolution="2">0 0 0 255\n1 255 0 0'
                          "</TransferFunction>")],
    "table_file": [orviml('<TransferFunction resolution="2" file="@DIR@/tf_table.txt" />'),
                   "", "", "0 0 0 255\n1 255 0 0\n"],
    "largest_resolution": [orviml('<TransferFunction resolution="2147483647">%s'
                                  "</TransferFunction>" % points)],
    # A file cut inside a two-byte UTF-8 character.
    "cut_character": ['<?xml version="1.0" ?>\n<ORVIML>\n<TransferFunction resolution="2">'
                      "0 0 0 255 1 255 0 0\xc7"],
}
write_seeds("orviml_transfer_function_fuzz", functions)

# The AVS UCD fixtures of the importer tests, written by gfortran.
with tempfile.TemporaryDirectory() as scratch:
    subprocess.run(["gfortran", "-o", os.path.join(scratch, "gen_ucd"),
                    os.path.join(root, "tests", "importer", "gen_ucd.f90"), "-J", scratch],
                   check=True)
    subprocess.run([os.path.join(scratch, "gen_ucd"), scratch], check=True)
    ucd = target_dir("avs_ucd_fuzz")
    for name in sorted(os.listdir(scratch)):
        if name.endswith(".ucd"):
            shutil.copy(os.path.join(scratch, name), os.path.join(ucd, name))


def big_endian(values, code):
    return struct.pack(">%d%s" % (len(values), code), *values)


host_time = struct.pack("<f", 0.5)
cube = [float(v) for n in range(8) for v in (n & 1, (n >> 1) & 1, n >> 2)]
write_seeds("avs_field_fuzz", {
    "uniform_float": ["# AVS field\nndim = 2\ndim1 = 2\ndim2 = 2\nveclen = 1\ndata = float\n", "",
                      host_time + big_endian([1, 2, 3, 4], "f") + host_time +
                      big_endian([-5, 6, 7, 8], "f")],
    "irregular_short": ["# AVS field\nndim = 3\ndim1 = 2\ndim2 = 2\ndim3 = 2\nnspace = 3\n"
                        "veclen = 1\ndata = short\nfield = irregular\n",
                        big_endian(cube, "f"),
                        host_time + big_endian(list(range(1, 9)), "h")],
    "single_file": ["# AVS\nndim = 1\ndim1 = 4\nveclen = 1\ndata = double\n\x0c\x0c"
                    + big_endian([1, 2, 3, 4], "d").decode("latin-1")],
})


def group(i, table_c="0,0,255,255,0,0", table_o="0.0,1.0"):
    p = "TF_NAME%d_" % i
    return "".join("%s%s=%s\n" % (p, key, value) for key, value in (
        ("MIN_C", 0), ("MAX_C", 10), ("MIN_O", -1), ("MAX_O", 1), ("VAR_C", "q1 * %d" % i),
        ("VAR_O", "q2"), ("TABLE_C", table_c), ("TABLE_O", table_o)))


write_seeds("param_creator_fuzz", {
    "two_groups": ["TF_RESOLUTION = 2\nTF_SYNTH = t1 * t3\n" + group(1) + group(3)],
    "short_tables": ["TF_RESOLUTION=3\nTF_SYNTH=t1\n" + group(1, "1,2,3,4,", "0.5")],
    "batch_keys": ["SUBPIXEL_LEVEL=2\nREPEAT_LEVEL=1\nPARTICLE_LIMIT=1000\nCROP_TYPE=1\n"
                   "CROP_PARAM=0,0,0,1,1,1\nTF_RESOLUTION=4\nTF_SYNTH=(t2+t5)/2\n"
                   + group(2, "0,0,0,1,1,1,2,2,2,3,3,3", "0,0.5,0.75,1") + group(5)],
})

# The expressions of tests/server/synthesis/gen_expr_cases.py.
listing = subprocess.run([sys.executable, os.path.join(root, "tests", "server", "synthesis",
                                                       "gen_expr_cases.py")],
                         check=True, capture_output=True, text=True).stdout
expressions = {}
for line in listing.splitlines():
    match = re.match(r'\s*\{("(?:[^"\\]|\\.)*"),', line)
    if match:
        expressions["expr%03d" % len(expressions)] = [ast.literal_eval(match.group(1))]
expressions["functions"] = ["sin(x)^2 + co(y) * -t(z) / sq(x + 1) - l(e(y))"]
write_seeds("expression_fuzz", expressions)

# The converted data sets of tests/importer/gen_subvolumes.py: the index,
# then the grouped files in their order, or the coordinate, connection and
# per-step value files.
with tempfile.TemporaryDirectory() as scratch:
    subprocess.run([sys.executable, os.path.join(root, "tests", "importer", "gen_subvolumes.py"),
                    scratch], check=True)
    sets = {}
    for name in sorted(os.listdir(scratch)):
        if not name.endswith(".pfi"):
            continue
        base = name[:-4]
        with open(os.path.join(scratch, name), "rb") as f:
            index = f.read()
        file_type, files, _, start, end = struct.unpack_from("<5i", index, 12)
        if file_type == 1:
            names = ["%s_%07d_%07d.dat" % (base, g, files) for g in range(1, files + 1)]
        else:
            names = [base + "_coord.dat", base + "_connect.dat"] + \
                ["%s_%05d_value.dat" % (base, t) for t in range(start, end + 1)]
        parts = [index]
        for data_name in names:
            path = os.path.join(scratch, data_name)
            parts.append(open(path, "rb").read() if os.path.exists(path) else b"")
        sets[base] = parts
    # Indexes that claim far more data files than sub-volumes.
    for files, n in ((0x7fffffff, 1), (1057488898, 2)):
        index = struct.pack("<9i", n, 0, 4, 1, files, 1, 0, 0, n) + floats([0] * 6)
        index += struct.pack("<%di" % n, *([1] * n)) + struct.pack("<%di" % n, *([0] * n))
        sets["files_%d" % files] = [index]
write_seeds("subvolume_fuzz", sets)

# PLOT3D record files: one control byte (bit 0 swap, bit 1 text, bit 2
# record markers, bits 3-4 value type, bit 5 byte-order probe), then the file.
def record(payload, order="<"):
    return struct.pack(order + "I", len(payload)) + payload + struct.pack(order + "I", len(payload))


def grid_file(order, real, iblanks):
    """A two-block grid file: count, dimensions, then x, y, z (and iblanks) per block."""
    dims = [(2, 2, 1), (3, 1, 1)]
    data = record(struct.pack(order + "i", len(dims)), order)
    data += record(struct.pack(order + "6i", *[d for b in dims for d in b]), order)
    for i, j, k in dims:
        n = i * j * k
        body = struct.pack(order + "%d%s" % (3 * n, real), *[0.5 * v for v in range(3 * n)])
        if iblanks:
            body += struct.pack(order + "%di" % n, *([1] * n))
        data += record(body, order)
    return data


PLOT3D_SEEDS = {
    "grid_le_double": bytes([4 | (3 << 3)]) + grid_file("<", "d", False),
    "grid_be_float_swapped": bytes([1 | 4 | (2 << 3)]) + grid_file(">", "f", False),
    "grid_le_float_iblanks": bytes([4 | (2 << 3)]) + grid_file("<", "f", True),
    "grid_probe_endian": bytes([4 | 32]) + grid_file(">", "d", False),
    "ints_no_markers": bytes([0]) + struct.pack("<5i", 1, 2, 1, 1, 4),
    "text_values": bytes([2 | (3 << 3)]) + b"2\n2 2 1 3 1 1\n0.0 1.5 -2e3 4\n1 2 x 4 5\n",
    "short_record": bytes([4]) + struct.pack("<I", 12) + struct.pack("<2i", 1, 2),
}
# The grid, solution and function files of a few numpy fixtures of
# tests/filter_io_plot3d/gen_plot3d.py, each led by its control byte.
with tempfile.TemporaryDirectory() as fixtures:
    subprocess.run([sys.executable, os.path.join(root, "tests", "filter_io_plot3d", "gen_plot3d.py"),
                    fixtures], check=True)
    for name in ("grid_m_le_d_ib_bc", "grid_m_be_f_nb_bc", "grid_m_le_f_nb_nc", "grid_r_be_d_nb_bc",
                 "text"):
        text = name == "text"
        big = "_be_" in name
        markers = name.startswith("grid_m_")
        real = 3 if text or "_d_" in name else 2
        control = (1 if big else 0) | (2 if text else 0) | (4 if markers else 0) | (real << 3)
        for ext in ("xyz", "q", "f"):
            with open(os.path.join(fixtures, "%s.%s" % (name, ext)), "rb") as f:
                PLOT3D_SEEDS["fixture_%s_%s" % (name, ext)] = bytes([control]) + f.read()
write_seeds("plot3d_record_fuzz", {name: [data] for name, data in PLOT3D_SEEDS.items()})

# Inputs the fuzz runs found, kept as seeds.
regressions = os.path.join(root, "fuzz", "regressions")
if os.path.isdir(regressions):
    for name in sorted(os.listdir(regressions)):
        for seed in sorted(os.listdir(os.path.join(regressions, name))):
            shutil.copy(os.path.join(regressions, name, seed),
                        os.path.join(target_dir(name), "regression_" + seed))
