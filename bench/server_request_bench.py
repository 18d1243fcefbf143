#!/usr/bin/python3
"""Particles per second of a particle request through dravo_server, beside
the same methods in bench/sampling_bench.

The fixture is made at run time in a temporary directory (or kept in
--fixture DIR): a hexahedral model of CELLS^3 cells
(scripts/make_example_model.py) converted by dravo_filter into 8^LAYERS
sub-volumes (n_layer LAYERS, 2 unless given: 64; grouped files), or with --tetrahedra the same
lattice cut into six tetrahedra per cube, written as an AVS UCD text file
and converted alike. For each method and thread count the single-process
server starts with OMP_NUM_THREADS threads (OMP_PLACES and OMP_PROC_BIND as
the caller sets them), a loopback viewer opens the data set and sends the
same full request REPEATS + 1 times: the first request after the opening
(which counts the data set's cell volume) and the repeated ones, timed from
the sending to the final reply. Printed per run: particles, the first
request's particles/s, the median of the repeated ones, and the median share
of a repeated request's wall time spent inside the samplers (their
"CPU:generate_particles" lines).

--record FILE writes the SHA-256 of every reply of every request; --check
FILE compares against such a record and fails on any difference, so that a
change can be shown to leave the replies as they were.

Usage: bench/server_request_bench.py BUILD_DIR [--cells N] [--tetrahedra]
       [--methods u r m] [--threads 1 4 8] [--repeats R] [--layers L] [--fixture DIR]
       [--record FILE | --check FILE]
"""
import argparse
import hashlib
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "server"))
import viewer_client as vc  # noqa: E402


def write_tetrahedra(path, cells):
    """A one-step AVS UCD text file of a CELLS^3 lattice over [0, 1]^3, six
    tetrahedra per cube, with the node value x y + z / 2 and a cell value."""
    m = cells + 1
    node = lambda i, j, k: 1 + i + m * (j + m * k)  # noqa: E731
    orders = ((0, 1, 2), (0, 2, 1), (1, 0, 2), (1, 2, 0), (2, 0, 1), (2, 1, 0))
    points = [(i / cells, j / cells, k / cells)
              for k in range(m) for j in range(m) for i in range(m)]
    lines = ["# tetrahedra", "1", "data", "step1", "%d %d" % (m ** 3, 6 * cells ** 3)]
    lines += ["%d %.9g %.9g %.9g" % ((n + 1,) + p) for n, p in enumerate(points)]
    element = 1
    for k in range(cells):
        for j in range(cells):
            for i in range(cells):
                for order in orders:
                    p = [i, j, k]
                    ids = [node(*p)]
                    for axis in order:
                        p[axis] += 1
                        ids.append(node(*p))
                    lines.append("%d 1 tet %d %d %d %d" % ((element,) + tuple(ids)))
                    element += 1
    lines += ["1 1", "1 1", "value, none"]
    lines += ["%d %.9g" % (n + 1, x * y + z / 2) for n, (x, y, z) in enumerate(points)]
    lines += ["1 1", "rho, none"] + ["%d 1" % (e + 1) for e in range(6 * cells ** 3)]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def make_fixture(build, work, cells, tetrahedra, layers):
    """The converted data set's prefix (without ".pfi")."""
    out = os.path.join(work, "out")
    prefix = os.path.join(out, "b")
    if os.path.exists(prefix + ".pfi"):
        return prefix
    if tetrahedra:
        write_tetrahedra(os.path.join(work, "model_.inp"), cells)
        source = "ucd_inp=model_.inp\n"
    else:
        subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "scripts", "make_example_model.py"),
                        work, "--cells", str(cells), str(cells), str(cells), "--steps", "1"],
                       check=True, stdout=subprocess.DEVNULL)
        os.remove(os.path.join(work, "model_.npz"))
        source = "in_prefix=model_\nin_suffix=.bin\nformat=%05d\n"
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(work, "p.txt"), "w") as f:
        f.write("in_dir=.\n" + source + "start_step=1\nend_step=1\nn_layer=%d\nfile_type=1\n"
                "out_dir=out\nout_prefix=b\n" % layers)
    subprocess.run([os.path.join(build, "filter", "dravo_filter"), "p.txt"], cwd=work,
                   check=True, stdout=subprocess.DEVNULL)
    os.remove(os.path.join(work, "model_.inp" if tetrahedra else "model_00001.bin"))
    return prefix


GENERATE = re.compile(rb"CPU:generate_particles: ([0-9.]+) ms")


def run(binary, prefix, method, threads, repeats, digests):
    """Per request: (wall seconds, particles, [SHA-256 of each reply] when
    `digests`, else [], seconds inside the samplers by their own timing
    lines)."""
    server = vc.Server(binary, env={"OMP_NUM_THREADS": str(threads), "ZEPRA_RAND_RANGE": "20"})
    try:
        sock = server.connect(timeout=600)
        sock.settimeout(600)
        request = vc.open_for_request(sock, prefix, sampling=method.encode())
        results = []
        seen = 0
        for _ in range(repeats + 1):
            start = time.perf_counter()
            sock.sendall(request)
            replies = [vc.read_reply(sock)]
            while replies[-1].histogramFlag != 1 or len(replies) == 1:
                replies.append(vc.read_reply(sock))
            wall = time.perf_counter() - start
            particles = sum(r.numberOfParticles for r in replies[1:-1])
            generated = [float(t) for t in GENERATE.findall(server.stdout_bytes())]
            sampler = sum(generated[seen:]) / 1000.0
            seen = len(generated)
            results.append((wall, particles,
                            [hashlib.sha256(r.whole).hexdigest() for r in replies]
                            if digests else [], sampler))
        vc.exchange(sock, vc.wire.request(-2, b""))
        sock.close()
        if server.wait(timeout=600) != 0:
            raise RuntimeError(server.stderr_text()[-3000:])
    finally:
        server.stop()
        shutil.rmtree(server.dir, ignore_errors=True)
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build")
    parser.add_argument("--cells", type=int, help="cubes along an edge: 100, or 55 with --tetrahedra")
    parser.add_argument("--tetrahedra", action="store_true")
    parser.add_argument("--methods", nargs="+", default=["u", "r", "m"])
    parser.add_argument("--threads", type=int, nargs="+", default=[1, 4, 8])
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--layers", type=int, default=2,
                        help="n_layer of the conversion: 8^LAYERS sub-volumes")
    parser.add_argument("--fixture")
    group = parser.add_mutually_exclusive_group()
    group.add_argument("--record")
    group.add_argument("--check")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    if args.cells is None:
        args.cells = 55 if args.tetrahedra else 100
    binary = os.path.join(build, "server", "dravo_server")

    vc.isolate_network()
    print("load average before: %.2f %.2f %.2f" % os.getloadavg())
    temporary = None
    if args.fixture:
        work = os.path.abspath(args.fixture)
        os.makedirs(work, exist_ok=True)
    else:
        temporary = tempfile.TemporaryDirectory(prefix="server_request_bench_")
        work = temporary.name
    prefix = make_fixture(build, work, args.cells, args.tetrahedra, args.layers)
    expected = {}
    if args.check:
        with open(args.check) as f:
            expected = json.load(f)
    record = {}
    differing = 0
    print("fixture: %d^3 %s in %d sub-volumes; %d repeated requests per run"
          % (args.cells, "cubes of six tetrahedra" if args.tetrahedra else "hexahedra",
             8 ** args.layers, args.repeats))
    print("%-6s %-7s %10s %14s %14s %8s %6s" % ("method", "threads", "particles", "first[p/s]",
                                                "repeated[p/s]", "sampler", "load"))
    for method in args.methods:
        for threads in args.threads:
            load = os.getloadavg()[0]
            results = run(binary, prefix, method, threads, args.repeats,
                          bool(args.record or args.check))
            key = "%s/%d" % (method, threads)
            record[key] = [hashes for _, _, hashes, _ in results]
            if key in expected and expected[key] != record[key]:
                differing += 1
                print("replies of %s differ from the record" % key)
            first = results[0][1] / results[0][0]
            later = results[1:] or results
            repeated = statistics.median(p / w for w, p, _, _ in later)
            share = statistics.median(t / w for w, _, _, t in later)
            print("%-6s %-7d %10d %14.4g %14.4g %8.2f %6.1f" % (method, threads, results[0][1],
                                                               first, repeated, share, load))
            sys.stdout.flush()
    print("load average after: %.2f %.2f %.2f" % os.getloadavg())
    if args.record:
        with open(args.record, "w") as f:
            json.dump(record, f, indent=1)
    if args.check:
        missing = [key for key in record if key not in expected]
        print("replies checked against %s: %d runs differ, %d not recorded"
              % (args.check, differing, len(missing)))
        if differing:
            sys.exit(1)
    if temporary:
        temporary.cleanup()


if __name__ == "__main__":
    main()
