#!/usr/bin/python3
"""Scaling of dravo_server_mpi over its workers: particles per second of one
particle request, driven through mpirun by a loopback viewer.

The fixture is made at run time in a temporary directory: a hexahedral
model of CELLS^3 cells (scripts/make_example_model.py) converted by
dravo_filter into 64 sub-volumes (n_layer 2, grouped files), about 10^5
cells each at the default size. For each run the server starts under
mpirun, the viewer opens the data set, sends one warm-up request and then
REPEATS timed ones; a request's time runs from its sending to the final
reply. Runs: 1, 2 and 4 workers (np 2, 3, 5), one thread each, every rank
bound to its core (--bind-to core), -jn 1 and 4; then the same worker
counts with cores / workers threads each (not bound), -jn 1; with
--bind-threads T, 1, 2 and 4 workers of T threads each, placed as the
reference advises (--map-by slot:PE=T --bind-to core, every rank T cores
from core 0 on, whatever taskset allows: run it with those cores idle)
and, beside it, every rank on one mask with OMP_PROC_BIND=close (the
threads of all ranks on the first T cores). Per run it
prints the best particles/s, the speed-up over 1 worker with 1 thread of
the same -jn, the time to the first reply (set-up: index, synthesizer and
the collective subpixel level), and process 0's busy share: the time it
spends collecting the batches ("collect time" on its output) and sending
the replies (the "communication" column of its profile.csv), over the
request's wall time.
The one-minute load average is printed with every run: on a shared machine
the figures are only comparable within one run.

Usage: bench/server_mpi_scaling.py BUILD_DIR [--cells N] [--repeats R]
       [--sampling u|r|m] [--density D] [--jn J ...] [--no-threads]
       [--bind-threads T] [--mpiexec PATH]
"""
import argparse
import csv
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "server"))
import viewer_client as vc  # noqa: E402


def make_fixture(build, work, cells):
    """The converted data set's prefix (without ".pfi")."""
    subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "scripts", "make_example_model.py"),
                    work, "--cells", str(cells), str(cells), str(cells), "--steps", "1"],
                   check=True, stdout=subprocess.DEVNULL)
    os.remove(os.path.join(work, "model_.npz"))
    out = os.path.join(work, "out")
    os.mkdir(out)
    with open(os.path.join(work, "p.txt"), "w") as f:
        f.write("in_dir=.\nin_prefix=model_\nin_suffix=.bin\nformat=%05d\nstart_step=1\n"
                "end_step=1\nn_layer=2\nfile_type=1\nout_dir=out\nout_prefix=b\n")
    subprocess.run([os.path.join(build, "filter", "dravo_filter"), "p.txt"], cwd=work,
                   check=True, stdout=subprocess.DEVNULL)
    os.remove(os.path.join(work, "model_00001.bin"))
    return os.path.join(out, "b")


def profile_sends(path):
    """The "communication" times of profile.csv, in row order, in ms."""
    sends = []
    with open(path) as f:
        for row in csv.reader(f):
            if row and row[0] != "time step":
                # time step, generated points, send points, communication, ...
                sends.append(float(row[3]))
    return sends


def run(binary, mpiexec, prefix, workers, jobs, threads, bind, repeats, sampling, density):
    launcher = [mpiexec, "-n", str(workers + 1), "--allow-run-as-root"]
    env = {"OMP_NUM_THREADS": str(threads), "ZEPRA_RAND_RANGE": "20"}
    if bind == "core":
        launcher += ["--bind-to", "core"]
    elif bind == "map":
        launcher += ["--map-by", "slot:PE=%d" % threads, "--bind-to", "core"]
        env.update(OMP_PLACES="cores", OMP_PROC_BIND="close")
    elif bind == "same":
        launcher += ["--bind-to", "none", "--oversubscribe"]
        env.update(OMP_PLACES="cores", OMP_PROC_BIND="close")
    else:
        launcher += ["--bind-to", "none", "--oversubscribe"]
    launcher += ["-x", "OMP_PLACES", "-x", "OMP_PROC_BIND"] if "OMP_PLACES" in env else []
    server = vc.Server(binary, args=["-jn", str(jobs)], launcher=launcher, env=env)
    try:
        sock = server.connect(timeout=600)
        sock.settimeout(600)
        request = vc.open_for_request(sock, prefix, sampling=sampling.encode(), density=density)
        results = []
        for _ in range(repeats + 1):
            start = time.perf_counter()
            sock.sendall(request)
            vc.read_reply(sock)
            setup = time.perf_counter() - start
            replies = []
            while True:
                r = vc.read_reply(sock)
                if r.histogramFlag == 1:
                    break
                replies.append(r.numberOfParticles)
            wall = time.perf_counter() - start
            results.append((wall, sum(replies), len(replies), setup))
        vc.exchange(sock, vc.wire.request(-2, b""))
        sock.close()
        if server.wait(timeout=600) != 0:
            raise RuntimeError(server.stderr_text()[-3000:])
        collects = [float(x) for x in
                    re.findall(r"collect time : ([0-9.eE+-]+)\[ms\]", server.stdout_text())]
        sends = profile_sends(os.path.join(server.dir, "profile.csv"))
    finally:
        server.stop()
        shutil.rmtree(server.dir, ignore_errors=True)
    runs = []
    for i, (wall, particles, messages, setup) in enumerate(results):
        send = sum(sends[i * messages:(i + 1) * messages])
        runs.append((particles / wall, wall, particles, (collects[i] + send) / (1000 * wall),
                     collects[i], send, setup))
    return runs[1:]  # without the warm-up


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build")
    parser.add_argument("--cells", type=int, default=186)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--sampling", default="u", choices=("u", "r", "m"))
    parser.add_argument("--density", type=float, default=1.0)
    parser.add_argument("--jn", type=int, nargs="+", default=[1, 4])
    parser.add_argument("--no-threads", action="store_true")
    parser.add_argument("--bind-threads", type=int, default=0)
    parser.add_argument("--mpiexec", default=shutil.which("mpiexec") or "mpiexec")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    binary = os.path.join(build, "server", "dravo_server_mpi")
    cores = len(os.sched_getaffinity(0))

    vc.isolate_network()
    print("load average before: %.2f %.2f %.2f; %d cores" % (os.getloadavg() + (cores,)))
    with tempfile.TemporaryDirectory(prefix="server_mpi_scaling_") as work:
        prefix = make_fixture(build, work, args.cells)
        print("fixture: %d^3 hexahedra in 64 sub-volumes; sampling '%s', density %g, "
              "%d timed requests per run (best shown)"
              % (args.cells, args.sampling, args.density, args.repeats))
        plan = [(w, jn, 1, "core") for jn in args.jn for w in (1, 2, 4)]
        if not args.no_threads:
            plan += [(w, 1, max(1, cores // w), "none") for w in (1, 2, 4)]
        if args.bind_threads > 0:
            plan += [(w, 1, args.bind_threads, b) for b in ("map", "same") for w in (1, 2, 4)]
        base = {}
        print("%-7s %-3s %-7s %-5s %12s %8s %10s %8s %8s %6s %9s %9s %6s" % (
            "workers", "jn", "threads", "bound", "particles/s", "speed-up", "particles",
            "wall[s]", "setup[s]", "busy", "collect", "send", "load"))
        for workers, jobs, threads, bind in plan:
            load = os.getloadavg()[0]
            runs = run(binary, args.mpiexec, prefix, workers, jobs, threads, bind,
                       args.repeats, args.sampling, args.density)
            rate, wall, particles, busy, collect, send, setup = max(runs)
            # Speed-up over one worker with one thread and the same -jn.
            if workers == 1 and threads == 1:
                base[jobs] = rate
            speedup = rate / base[jobs] if jobs in base else float("nan")
            print("%-7d %-3d %-7d %-5s %12.4g %8.2f %10d %8.3f %8.3f %6.3f %7.0fms %7.0fms "
                  "%6.1f" % (workers, jobs, threads, bind, rate, speedup,
                             particles, wall, setup, busy, collect, send, load))
            sys.stdout.flush()
    print("load average after: %.2f %.2f %.2f" % os.getloadavg())


if __name__ == "__main__":
    main()
