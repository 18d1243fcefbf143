#!/usr/bin/python3
"""The MPI build of the filter against the single-process build, run by
mpirun on tiny generated models.

  groups:   the split's worked examples, one table over the group lines
            every rank logs (surplus ranks log none and leave cleanly), the
            steps and sub-volumes each rank handles, and the failing split.
  identity: the byte-identity matrix: 1, 2, 4 and 8 ranks x every split
            mode (each explicit mpi_volume_div x mpi_step_div of the rank
            count, mpi_div 1, 2 and automatic) x file types 0, 1 and 2 x one
            step and several, a mixed-type model separated by element
            type, and models whose later steps have sections of count 0;
            then the threads: models large enough for every loop of
            the conversion to run on them, converted by dravo_filter on 2,
            4, 8 and 15 threads and by dravo_filter_mpi on threads per rank,
            against dravo_filter on one thread. Every row pre-seeds longer
            stale files under the output names, then must leave exactly the
            files of dravo_filter, byte for byte, and no ".tmp0", ".tmp1",
            per-kind ".tmp" or element-type temporary.
  failures: a file that cannot be opened, shared or of one rank, ends the
            job with a non-zero status, the step's error line, the failing
            rank's reason on standard error, and no index, finished or not;
            a run refused by its checks before it writes ends every rank
            with status 1 and leaves the output directory as it was.
  cleanup:  failed and killed runs leave no temporary and no index on any
            rank: file type 1 with the steps shared (its ".tmp0" files and
            step pieces) on a file size limit and a file system out of
            inodes at a few sizes, and SIGTERM to mpirun or to one rank at a
            few moments; a mixed-type model (its element-type temporaries
            and the indexes of its passes) killed, by dravo_filter and over
            MPI, and on a full disk; several PLOT3D blocks (their per-kind
            value temporaries) killed in a write the test holds up, and
            failing in the first block and in the last, by dravo_filter and
            over MPI.

Usage: filter_mpi_test.py MODE MPIEXEC DRAVO_FILTER DRAVO_FILTER_MPI REPO
"""
import concurrent.futures
import filecmp
import os
import re
import shutil
import select
import signal
import subprocess
import sys
import tempfile
import time

MODE, MPIEXEC, SERIAL, PARALLEL, REPO = sys.argv[1:6]
MODEL = os.path.join(REPO, "scripts", "make_example_model.py")

failures = []


def check(ok, message):
    if not ok:
        failures.append(message)
    return ok


def make_model(directory, prefix, steps, extra=(), cells=(3, 3, 2)):
    subprocess.run(["/usr/bin/python3", MODEL, directory, "--cells", *map(str, cells),
                    "--steps", str(steps), "--prefix", prefix, *extra],
                   check=True, stdout=subprocess.DEVNULL)


def write_params(path, model, steps, file_type, extra):
    lines = ["in_dir=..", "format=%05d", "start_step=1", "end_step=%d" % steps, "n_layer=1",
             "file_type=%d" % file_type, "out_dir=out", "out_prefix=m"]
    if "=" in model:
        lines.append(model)
    else:
        lines += ["in_prefix=" + model, "in_suffix=.bin"]
    if file_type == 1:
        # 8 sub-volumes in 3 grouped files (3, 3, 2).
        lines.append("file_number=3")
    with open(path, "w") as f:
        f.write("\n".join(lines + list(extra)) + "\n")


def run(directory, ranks, timeout=120, stderr=None, threads=1):
    """Runs the serial build (ranks 0) or mpirun, each process on `threads`
    OpenMP threads; the exit status. With a list for `stderr`, the run's
    standard error is appended to it, as bytes."""
    if ranks == 0:
        command = [SERIAL, "p.txt"]
    else:
        # Unbound, so that a rank's threads may spread.
        binding = ["--bind-to", "none"] if threads > 1 else []
        command = [MPIEXEC, "-n", str(ranks), "--allow-run-as-root", "--oversubscribe", *binding,
                   PARALLEL, "p.txt"]
    env = dict(os.environ, OMP_NUM_THREADS=str(threads))
    env.pop("FILTER_LOGFILE", None)
    env.pop("FILTER_ERRFILE", None)
    done = subprocess.run(command, cwd=directory, env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL if stderr is None else subprocess.PIPE,
                          timeout=timeout)
    if stderr is not None:
        stderr.append(done.stderr)
    return done.returncode


def convert(root, name, ranks, model, steps, file_type, extra=(), seed_from=None, threads=1):
    directory = os.path.join(root, name)
    os.makedirs(os.path.join(directory, "out"))
    write_params(os.path.join(directory, "p.txt"), model, steps, file_type, extra)
    if seed_from is not None:
        # Longer stale files of an earlier run under every output name.
        for f in os.listdir(seed_from):
            size = os.path.getsize(os.path.join(seed_from, f))
            with open(os.path.join(directory, "out", f), "wb") as out:
                out.write(b"\xee" * (size + 4096))
    return directory, run(directory, ranks, threads=threads)


def log_of(directory, rank, kind="log"):
    path = os.path.join(directory, "dravo_filter.%s.%04d" % (kind, rank))
    if not os.path.exists(path):
        return ""
    with open(path) as f:
        return f.read()


def same_tree(reference, output):
    """Differences between two output directories, as text lines."""
    cmp = filecmp.dircmp(reference, output)
    lines = ["missing " + f for f in cmp.left_only] + ["extra " + f for f in cmp.right_only]
    for f in cmp.common_files:
        if not filecmp.cmp(os.path.join(reference, f), os.path.join(output, f), shallow=False):
            lines.append("differs " + f)
    return lines


def temporaries(output):
    """The ".tmp0", ".tmp1" and per-kind ".tmp" pieces, and the element-type
    temporaries "NN-<prefix><step>.bin" or "NN-<prefix><step>"."""
    return [f for f in os.listdir(output)
            if re.search(r"\.tmp[01]?$", f) or re.match(r"\d\d-m\d{5}(\.bin)?$", f)]


GROUP_LINE = re.compile(r" #### (numpe_f|numpe_s|numpe_v|mpidiv_s) *: *(\d+), "
                        r"(mype_f|mype_s|mype_v|mpidiv_v) *: *(\d+)")


def groups_of(text):
    """{numpe_f, mype_f, ...} from the group lines of one rank's log."""
    values = {}
    for m in GROUP_LINE.finditer(text):
        values[m.group(1)] = int(m.group(2))
        values[m.group(3)] = int(m.group(4))
    return values


def steps_of(text):
    return [int(s) for s in re.findall(r":::: time_step (\d+) start", text)]


def volumes_of(text):
    return sorted({int(v) for v in re.findall(r"\|\|\| volm_loop    : (\d+)", text)})


def groups_mode():
    root = tempfile.mkdtemp(prefix="filter_mpi_groups_")
    try:
        make_model(root, "a_", 4)
        make_model(root, "b_", 5)
        make_model(root, "c_", 3)
        # The expected (numpe_f, mype_f, numpe_s, mype_s, numpe_v, mype_v,
        # mpidiv_s, mpidiv_v) of rank r, or None for a surplus rank.
        rows = [
            ("10 ranks, 4 steps, mpi_div 2", 10, "a_", 4, 0, ["mpi_div=2"],
             lambda r: None if r >= 8 else (8, r, 4, r % 4, 2, r // 4, 4, 2),
             # Ranks r and r + 4 handle the steps 1 + r mod 4; the first of
             # them reads; the even sub-volumes go to rank r, the odd to r + 4.
             lambda r: [1 + r % 4], lambda r: r < 4,
             lambda r: [v for v in range(8) if v % 2 == r // 4]),
            ("10 ranks, mpi_div 1, 8 sub-volumes", 10, "a_", 4, 0, ["mpi_div=1"],
             lambda r: None if r >= 8 else (8, r, 1, 0, 8, r, 1, 8),
             lambda r: [1, 2, 3, 4], lambda r: r == 0, lambda r: [r]),
            ("6 ranks, 2 x 3", 6, "a_", 4, 0, ["mpi_volume_div=2", "mpi_step_div=3"],
             lambda r: (6, r, 3, r // 2, 2, r % 2, 3, 2),
             lambda r: [s for s in range(1, 5) if (s - 1) % 3 == r // 2], lambda r: r % 2 == 0,
             lambda r: [v for v in range(8) if v % 2 == r % 2]),
            ("mpi_div 0, file type 1: 1", 4, "c_", 3, 1, ["mpi_div=0"],
             lambda r: (4, r, 1, 0, 4, r, 1, 4), lambda r: [1, 2, 3], lambda r: r == 0, None),
            ("mpi_div 0, 12 ranks, 8 sub-volumes, 5 steps: 2", 12, "b_", 5, 0, ["mpi_div=0"],
             lambda r: None if r >= 10 else (10, r, 5, r % 5, 2, r // 5, 5, 2),
             lambda r: [1 + r % 5], lambda r: r < 5,
             lambda r: [v for v in range(8) if v % 2 == r // 5]),
        ]
        names = ("numpe_f", "mype_f", "numpe_s", "mype_s", "numpe_v", "mype_v", "mpidiv_s",
                 "mpidiv_v")
        for label, ranks, model, steps, file_type, extra, want, want_steps, reads, want_volumes in rows:
            reference, status = convert(root, label.replace(" ", "_").replace(",", "") + "_ref", 0,
                                        model, steps, file_type, extra)
            check(status == 0, "%s: dravo_filter status %d" % (label, status))
            directory, status = convert(root, label.replace(" ", "_").replace(",", ""), ranks,
                                        model, steps, file_type, extra)
            if not check(status == 0, "%s: status %d" % (label, status)):
                continue
            for r in range(ranks):
                text = log_of(directory, r)
                got = groups_of(text)
                expected = want(r)
                check(log_of(directory, r, "err") == "",
                      "%s rank %d: error file %r" % (label, r, log_of(directory, r, "err")))
                if expected is None:
                    check(got == {} and steps_of(text) == [] and
                          " #### numpe   : %3d, mype   : %3d\n" % (ranks, r) in text,
                          "%s rank %d: a surplus rank logged %r" % (label, r, got))
                    continue
                check(got == dict(zip(names, expected)),
                      "%s rank %d: groups %r, expected %r" % (label, r, got, dict(zip(names, expected))))
                check(steps_of(text) == want_steps(r),
                      "%s rank %d: steps %r, expected %r" % (label, r, steps_of(text), want_steps(r)))
                check(("read variable data start" in text) == reads(r),
                      "%s rank %d: reader role wrong" % (label, r))
                if want_volumes is not None:
                    check(volumes_of(text) == want_volumes(r),
                          "%s rank %d: sub-volumes %r, expected %r" % (label, r, volumes_of(text),
                                                                        want_volumes(r)))
            diff = same_tree(os.path.join(reference, "out"), os.path.join(directory, "out"))
            check(diff == [], "%s: output differs from dravo_filter: %s" % (label, diff))

        # An explicit split that does not multiply to the process count: a
        # parameter error, status 255 on every rank before anything is read
        # (a mixed model is not separated), rank 0 reporting it.
        subprocess.run(["/usr/bin/python3", os.path.join(REPO, "tests", "filter", "readers",
                                                         "gen_ucdbin.py"), root],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for label, ranks, model, extra in (
                ("5 ranks, 2 x 3", 5, "a_", ["mpi_volume_div=2", "mpi_step_div=3"]),
                ("a mixed model, 2 ranks, 2 x 2", 2, "solid_",
                 ["mpi_volume_div=2", "mpi_step_div=2", "multi_element_type=1"])):
            directory = os.path.join(root, "disagreement_%d" % ranks)
            os.makedirs(os.path.join(directory, "out"))
            write_params(os.path.join(directory, "p.txt"), model, 4, 2, extra)
            stderr = []
            status = run(directory, ranks, stderr=stderr)
            check(status == 255, "%s: status %d" % (label, status))
            errors = "".join(log_of(directory, r, "err") for r in range(ranks))
            check(" Disagreement. product of mpi_volume_div & mpi_step_div.\n" in errors,
                  "%s: error files %r" % (label, errors))
            reports = [l for l in stderr[0].split(b"\n") if l.startswith(b"dravo_filter_mpi: ")]
            check(reports == [b"dravo_filter_mpi: rank 0: Disagreement. product of mpi_volume_div & "
                              b"mpi_step_div; details in ./dravo_filter.err.0000"],
                  "%s: standard error %r" % (label, stderr[0]))
            check(os.listdir(os.path.join(directory, "out")) == [], "%s: %r written" % (
                label, os.listdir(os.path.join(directory, "out"))))
    finally:
        shutil.rmtree(root, ignore_errors=True)


def split_modes(ranks):
    modes = [("%dx%d" % (v, ranks // v), ["mpi_volume_div=%d" % v, "mpi_step_div=%d" % (ranks // v)])
             for v in range(1, ranks + 1) if ranks % v == 0]
    return modes + [("mpi_div 1", ["mpi_div=1"]), ("mpi_div 2", ["mpi_div=2"]),
                    ("mpi_div 0", ["mpi_div=0"])]


def identity_mode():
    root = tempfile.mkdtemp(prefix="filter_mpi_identity_")
    try:
        # One step of a binary model; three steps of a model whose node ids
        # are not their positions (renumbered over the ranks).
        # On 4 ranks also a text UCD model, whose steps other ranks than 0
        # read, and an STL surface written by python3-stl.
        # The mixed model of tetrahedra, prisms and a hexahedron (gen_ucdbin.py,
        # and its .inp form, whose reading alone differs) is separated by type
        # over the ranks, 4 steps on 4 and 3 ranks: every rank writes
        # temporaries, and none is left.
        mixed = ("multi_element_type=1",)
        models = [("one step", "one_", 1, (1, 2, 4, 8), (0, 1, 2), ()),
                  ("three steps", "three_", 3, (1, 2, 4, 8), (0, 1, 2), ()),
                  ("text UCD", "ucd_inp=text_.inp", 3, (4,), (0, 1, 2), ()),
                  ("STL", "stl_ascii_file=tris_ascii.stl", 2, (4,), (0, 1, 2), ()),
                  ("mixed types", "solid_", 4, (4,), (0, 1, 2), mixed),
                  ("mixed types, text", "ucd_inp=solid_.inp", 4, (3,), (1,), mixed),
                  # A kind whose every value is -0.0 or +0.0, -0.0 first: its
                  # range is -0.0 to -0.0 in every step, whichever ranks read
                  # the steps.
                  ("signed zeros", "zero_", 3, (2, 4), (2,), ()),
                  # Later steps whose node or element section has count 0
                  # keep the values of the step before: a process that did
                  # not read that step reads them from the most recent
                  # earlier step that has them (steps 2, 3 and 5 without node
                  # values, 3 and 4 without element values; with 3 ranks
                  # sharing the steps, rank 1 begins at step 2, rank 2 at 3).
                  ("count-0 sections", "held_", 6, (2, 3), (0, 1, 2), ()),
                  ("count-0 sections, mixed types", "heldmix_", 6, (3,), (2,), mixed)]
        make_model(root, "one_", 1)
        make_model(root, "zero_", 3, ["--signed-zeros"])
        held = ["--no-node-values", "2", "3", "5", "--no-element-values", "3", "4"]
        make_model(root, "held_", 6, held)
        make_model(root, "heldmix_", 6, held + ["--mixed"])
        make_model(root, "three_", 3, ["--id-offset", "100"])
        make_model(root, "text_", 3, ["--id-offset", "7", "--inp"])
        readers = os.path.join(REPO, "tests", "filter", "readers")
        for script in ("gen_stl.py", "gen_ucdbin.py", "gen_ucdinp.py"):
            subprocess.run(["/usr/bin/python3", os.path.join(readers, script), root], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Models of more than 2^18 elements, nodes and connections, so that
        # every loop of the conversion runs on the threads: node ids not
        # their positions (renumbered), a structured grid, and a mixed
        # model separated by element type.
        make_model(root, "big_", 2, ["--id-offset", "100"], cells=(72, 68, 60))
        make_model(root, "bigmix_", 2, ["--mixed"], cells=(72, 68, 60))
        subprocess.run(["/usr/bin/python3", os.path.join(REPO, "tests", "filter_output", "gen_fld_model.py"),
                        root, "--prefix", "bigfld", "--kind", "irregular", "--dims", "70", "68", "64",
                        "--steps", "2"], check=True, stdout=subprocess.DEVNULL)
        # (processes, mode, threads): dravo_filter alone (0), and threads
        # per rank with the steps, the sub-volumes and both shared.
        threaded = [(0, "serial", t) for t in (2, 4, 8, 15)] + [
            (2, "1x2", 4), (2, "2x1", 8), (4, "2x2", 2)]
        models += [("threads", "big_", 2, threaded, (0, 1, 2), ()),
                   ("threads, structured", "field_file=bigfld.fld", 2, threaded, (1, 2), ()),
                   # One sub-volume: its loops, not the sub-volumes, on the threads.
                   ("threads, mixed types, one sub-volume", "bigmix_", 2, threaded, (2,),
                    mixed + ("n_layer=0",))]

        # The references first, then the rows a few at a time: each row is
        # a separate run in a directory of its own.
        rows = []
        for step_label, model, steps, rank_counts, file_types, model_extra in models:
            for file_type in file_types:
                reference, status = convert(root, "ref_%s_%d" % (re.sub(r"\W", "", model), file_type),
                                            0, model, steps, file_type, model_extra)
                check(status == 0, "dravo_filter %s type %d: status %d" % (step_label, file_type, status))
                check(temporaries(os.path.join(reference, "out")) == [],
                      "dravo_filter %s type %d: temporaries %r" % (
                          step_label, file_type, temporaries(os.path.join(reference, "out"))))
                for ranks in rank_counts:
                    if isinstance(ranks, tuple):
                        processes, mode, threads = ranks
                        extra = [] if processes == 0 else ["mpi_volume_div=%s" % mode[0],
                                                           "mpi_step_div=%s" % mode[2]]
                        rows.append((step_label, model, steps, file_type, processes, mode,
                                     list(model_extra) + extra, os.path.join(reference, "out"), threads))
                        continue
                    for mode, extra in split_modes(ranks):
                        rows.append((step_label, model, steps, file_type, ranks, mode,
                                     list(model_extra) + extra, os.path.join(reference, "out"), 1))

        def run_row(row):
            step_label, model, steps, file_type, ranks, mode, extra, ref_out, threads = row
            label = "%d ranks, %s, %d threads, file type %d, %s" % (ranks, mode, threads, file_type,
                                                                     step_label)
            name = "r%d_%s_t%d_%d_%s" % (ranks, re.sub(r"\W", "", mode), threads, file_type,
                                         re.sub(r"\W", "", model))
            directory, status = convert(root, name, ranks, model, steps, file_type, extra,
                                        seed_from=ref_out, threads=threads)
            if status != 0:
                return ["%s: status %d" % (label, status)]
            out = os.path.join(directory, "out")
            problems = []
            if temporaries(out):
                problems.append("%s: temporaries %r" % (label, temporaries(out)))
            diff = same_tree(ref_out, out)
            if diff:
                problems.append("%s: %s" % (label, diff))
            shutil.rmtree(directory)
            return problems

        jobs = int(os.environ.get("FILTER_MPI_TEST_JOBS", "3"))
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            for problems in pool.map(run_row, rows):
                failures.extend(problems)
        rows = len(rows)
        print("%d rows" % rows)
    finally:
        shutil.rmtree(root, ignore_errors=True)


def failures_mode():
    root = tempfile.mkdtemp(prefix="filter_mpi_failures_")
    try:
        make_model(root, "f_", 2)
        # A directory where a file goes. The shared files of file type 2: the
        # open fails on every rank, the values' after the index header. A
        # document of sub-volume 2 of file type 0, which rank 1 alone writes
        # while rank 0 waits to publish the index.
        cases = [("coordinates", "m_coord.dat", 2, 2, " set_geom error.\n", (0, 1)),
                 ("values", "m_00002_value.dat", 2, 2, " set_value error.\n", (0, 1)),
                 ("one rank's document", "m_00001_0000002_0000008.orviml", 0, 1,
                  " write_orviml_xmls error.\n", (1,))]
        for label, blocked, file_type, steps, line, failing in cases:
            directory = os.path.join(root, label.replace(" ", "_").replace("'", ""))
            os.makedirs(os.path.join(directory, "out", blocked))
            write_params(os.path.join(directory, "p.txt"), "f_", steps, file_type, ["mpi_div=1"])
            stderr = []
            status = run(directory, 2, stderr=stderr)
            check(status != 0, "%s: status 0" % label)
            errors = "".join(log_of(directory, r, "err") for r in failing)
            check(" can not open out/%s.\n" % blocked in errors and line in errors,
                  "%s: error files %r" % (label, errors))
            # Each failing rank may report before the first abort ends the
            # job; a rank that did not fail reports nothing.
            reports = [l for l in stderr[0].split(b"\n") if l.startswith(b"dravo_filter_mpi: ")]
            expected = {b"dravo_filter_mpi: rank %d: can not open out/%s; details in "
                        b"./dravo_filter.err.%04d" % (r, blocked.encode(), r) for r in failing}
            check(reports and set(reports) <= expected,
                  "%s: standard error %r" % (label, stderr[0]))
            left = [f for f in os.listdir(os.path.join(directory, "out")) if f.startswith("m.pfi")]
            check(left == [], "%s: the index files %r" % (label, left))

        # Refused by the checks before the first write, over 3 ranks: the
        # earlier result stays byte for byte, every rank ends with status 1
        # (no abort), rank 0 alone reports.
        directory = os.path.join(root, "refused")
        os.makedirs(os.path.join(directory, "out"))
        write_params(os.path.join(directory, "p.txt"), "f_", 2, 1, ["mpi_div=2"])
        check(run(directory, 3) == 0, "refused: the first run failed")
        before = snapshot(os.path.join(directory, "out"))
        for label, extra in (("a step beyond the files", ["end_step=3"]),
                             ("a missing output directory", ["out_dir=missing"])):
            write_params(os.path.join(directory, "p.txt"), "f_", 2, 1, ["mpi_div=2"] + extra)
            stderr = []
            status = run(directory, 3, stderr=stderr)
            check(status == 1, "refused, %s: status %d" % (label, status))
            reports = [l for l in stderr[0].split(b"\n") if l.startswith(b"dravo_filter_mpi: ")]
            check(len(reports) == 1 and reports[0].startswith(b"dravo_filter_mpi: rank 0: ") and
                  b"MPI_ABORT" not in stderr[0], "refused, %s: standard error %r" % (label, stderr[0]))
            check(snapshot(os.path.join(directory, "out")) == before,
                  "refused, %s: the output directory changed" % label)

        # No room for the output, found once the sub-volumes are counted,
        # after the split has left rank 2 without a place: every rank ends
        # alike, the surplus one too.
        if subprocess.run(["unshare", "-m", "true"], stderr=subprocess.DEVNULL).returncode == 0:
            write_params(os.path.join(directory, "p.txt"), "f_", 2, 1, ["mpi_div=2"])
            with open(os.path.join(directory, "small.sh"), "w") as f:
                f.write("mount -t tmpfs -o size=8k tmpfs out || exit 99\n"
                        "'%s' -n 3 --allow-run-as-root --oversubscribe '%s' p.txt\n"
                        "s=$?; ls out >left; exit $s\n" % (MPIEXEC, PARALLEL))
            done = subprocess.run(["unshare", "-m", "sh", "small.sh"], cwd=directory,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120)
            with open(os.path.join(directory, "left")) as f:
                left = f.read()
            reports = [l for l in done.stderr.split(b"\n") if l.startswith(b"dravo_filter_mpi: ")]
            check(done.returncode == 1 and left == "" and len(reports) == 1 and
                  b"rank 0: the output needs about " in reports[0],
                  "refused for space: status %d, left %r, standard error %r" % (
                      done.returncode, left, done.stderr))
    finally:
        shutil.rmtree(root, ignore_errors=True)


def snapshot(directory):
    """Every file of `directory`, name to bytes."""
    files = {}
    for f in sorted(os.listdir(directory)):
        with open(os.path.join(directory, f), "rb") as data:
            files[f] = data.read()
    return files


def leftovers(output):
    """The temporaries and the index files a run of out_prefix m may leave."""
    return sorted(f for f in os.listdir(output)
                  if re.search(r"\.tmp[01]?$", f) or re.match(r"\d\d-m\d{5}(\.bin)?$", f) or
                  re.search(r"\.pfi(\.tmp)?$", f))


def start(directory, ranks, prefix=""):
    """Starts dravo_filter (ranks 0) or mpirun in `directory`, under the shell
    commands `prefix`."""
    env = dict(os.environ, OMP_NUM_THREADS="2")
    env.pop("FILTER_LOGFILE", None)
    env.pop("FILTER_ERRFILE", None)
    if ranks == 0:
        command = "exec '%s' p.txt" % SERIAL
    else:
        command = "exec '%s' -n %d --allow-run-as-root --oversubscribe '%s' p.txt" % (MPIEXEC, ranks,
                                                                                      PARALLEL)
    return subprocess.Popen(prefix + command, shell=True, cwd=directory, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def children(pid):
    """The processes `pid` started, by their ids, in the order of their ids."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            found.append(int(entry))
    return sorted(found)


def terminate(process, target):
    """Sends SIGTERM to mpirun (target None) or to rank `target` of a run
    still going; whether it went out."""
    if process.poll() is not None:
        return False
    pid = process.pid
    if target is not None:
        ranks_now = children(process.pid)
        pid = ranks_now[target] if target < len(ranks_now) else None
    if pid is None:
        return False
    try:
        os.kill(pid, signal.SIGTERM)
        return True
    except ProcessLookupError:
        return False


def kill_at(directory, ranks, moment, target):
    """Runs the conversion of `directory` and sends SIGTERM to mpirun (target
    None) or to rank `target` once `moment(names in out)` holds; the status
    and whether the signal went out before the run ended."""
    process = start(directory, ranks)
    out = os.path.join(directory, "out")
    deadline = time.time() + 120
    while process.poll() is None and time.time() < deadline and not moment(os.listdir(out)):
        time.sleep(0.002)
    sent = terminate(process, target)
    process.communicate(timeout=120)
    return process.returncode, sent


def kill_in_fifo(directory, ranks, fifo, target):
    """Runs the conversion of `directory` with a FIFO in the place of the
    output file `fifo`: the process that writes it stops in the write once
    the pipe is full (the test reads nothing), and then gets SIGTERM, as
    mpirun (target None) or rank `target` does. The status and whether the
    signal went out while the write was stopped."""
    path = os.path.join(directory, "out", fifo)
    os.mkfifo(path)
    reader = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    try:
        process = start(directory, ranks)
        poller = select.poll()
        poller.register(reader, select.POLLIN)
        deadline = time.time() + 120
        while process.poll() is None and time.time() < deadline:
            if any(event & select.POLLIN for _, event in poller.poll(50)):
                break
        sent = terminate(process, target)
        process.communicate(timeout=120)
    finally:
        # Closed only once the run has ended: a writer without its reader
        # would be ended by SIGPIPE instead.
        os.close(reader)
    return process.returncode, sent


def cleanup_mode():
    root = tempfile.mkdtemp(prefix="filter_mpi_cleanup_")
    try:
        # File type 1, 64 grouped files, 16 steps shared by 2 ranks: 64
        # ".tmp0" files and 1024 step pieces before they are joined.
        make_model(root, "k_", 16, cells=(32, 32, 32))
        grouped = ["n_layer=2", "file_number=0", "mpi_volume_div=1", "mpi_step_div=2"]
        reference, status = convert(root, "grouped_ref", 0, "k_", 16, 1, grouped)
        check(status == 0, "grouped reference: status %d" % status)
        expected = snapshot(os.path.join(reference, "out"))
        directory = os.path.join(root, "grouped")
        os.makedirs(os.path.join(directory, "out"))
        write_params(os.path.join(directory, "p.txt"), "k_", 16, 1, grouped)

        def clean(label, status, sent=True):
            out = os.path.join(directory, "out")
            left = leftovers(out)
            # A signal that came once every process had ended the run leaves
            # the whole result, which must be the reference.
            if left == ["m.pfi"]:
                check(snapshot(out) == expected, "%s: an index over an unfinished result" % label)
            elif sent:
                check(status != 0 and left == [], "%s: status %d, left %r" % (label, status, left[:6]))
            for f in os.listdir(out):
                os.remove(os.path.join(out, f))

        moments = [("the first .tmp0", lambda names: any(n.endswith(".tmp0") for n in names)),
                   ("200 pieces", lambda names: sum(n.endswith(".tmp1") for n in names) >= 200),
                   ("the first joined file", lambda names: any(n.endswith(".dat") for n in names))]
        for moment_label, moment in moments:
            for target, target_label in ((None, "mpirun"), (0, "rank 0"), (1, "rank 1")):
                status, sent = kill_at(directory, 2, moment, target)
                clean("SIGTERM to %s at %s" % (target_label, moment_label), status, sent)

        # A file size limit on the ranks (mpirun's own files need more):
        # the geometry, or the joined files early or late, outgrow it
        # (blocks of 512 bytes, SIGXFSZ ignored so that the write fails).
        largest = max(len(data) for name, data in expected.items() if name.endswith(".dat"))
        for blocks in (16, 100, largest * 9 // 10 // 512):
            process = subprocess.Popen(
                [MPIEXEC, "-n", "2", "--allow-run-as-root", "--oversubscribe", "sh", "-c",
                 "trap '' XFSZ; ulimit -f %d; exec '%s' p.txt" % (blocks, PARALLEL)],
                cwd=directory, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            process.communicate(timeout=300)
            clean("a file size limit of %d blocks" % blocks, process.returncode)

        # A file system out of inodes, at a few counts: the ".tmp0" files
        # or the pieces of an early or a late step find no room.
        if subprocess.run(["unshare", "-m", "true"], stderr=subprocess.DEVNULL).returncode == 0:
            for inodes in (40, 300, 900):
                # The run and the listing in the mount namespace of the file system.
                with open(os.path.join(directory, "full.sh"), "w") as f:
                    f.write("mount -t tmpfs -o size=512m,nr_inodes=%d tmpfs out || exit 99\n"
                            "'%s' -n 2 --allow-run-as-root --oversubscribe '%s' p.txt\n"
                            "s=$?; ls out >left; exit $s\n" % (inodes, MPIEXEC, PARALLEL))
                process = subprocess.Popen(["unshare", "-m", "sh", "full.sh"], cwd=directory,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                process.communicate(timeout=300)
                with open(os.path.join(directory, "left")) as f:
                    left = [n for n in f.read().split() if re.search(r"\.tmp[01]?$|\.pfi", n)]
                check(process.returncode != 0, "%d inodes: status 0" % inodes)
                check(left == [], "%d inodes: left %r" % (inodes, left[:6]))
        else:
            print("no mount namespace: the file system out of inodes is not tried")

        # A mixed model of tetrahedra and hexahedra, separated into one
        # temporary per type and step, then converted type by type.
        make_model(root, "x_", 24, ["--mixed"], cells=(40, 40, 40))
        reference, status = convert(root, "mixed_ref", 0, "x_", 24, 2, ["multi_element_type=1"])
        check(status == 0, "mixed reference: status %d" % status)
        expected_mixed = snapshot(os.path.join(reference, "out"))
        directory = os.path.join(root, "mixed")
        os.makedirs(os.path.join(directory, "out"))
        write_params(os.path.join(directory, "p.txt"), "x_", 24, 2, ["multi_element_type=1"])
        moments = [("the first temporary", lambda names: any(re.match(r"\d\d-m\d{5}", n) for n in names)),
                   ("the first pass's index", lambda names: "04-m.pfi" in names),
                   ("the second pass's values", lambda names: "07-m_00002_value.dat" in names)]
        for ranks, targets in ((0, ((None, "dravo_filter"),)), (2, ((None, "mpirun"), (1, "rank 1")))):
            for moment_label, moment in moments:
                for target, target_label in targets:
                    status, sent = kill_at(directory, ranks, moment, target)
                    out = os.path.join(directory, "out")
                    left = leftovers(out)
                    label = "SIGTERM to %s at %s" % (target_label, moment_label)
                    if left == ["04-m.pfi", "07-m.pfi"]:
                        check(snapshot(out) == expected_mixed, "%s: indexes over an unfinished "
                              "result" % label)
                    elif sent:
                        check(status != 0 and left == [], "%s: status %d, left %r" % (
                            label, status, left[:6]))
                    shutil.rmtree(os.path.join(directory, "out"))
                    os.makedirs(os.path.join(directory, "out"))
            # A full disk in the second pass: the first pass's data set was
            # published, the temporaries of the second are not all used.
            os.symlink("/dev/full", os.path.join(directory, "out", "07-m_00003_value.dat"))
            process = start(directory, ranks)
            process.communicate(timeout=300)
            status = process.returncode
            left = leftovers(os.path.join(directory, "out"))
            check(status != 0 and left == [], "%d ranks, a full disk in the second pass: status %d, "
                  "left %r" % (ranks, status, left[:6]))
            shutil.rmtree(os.path.join(directory, "out"))
            os.makedirs(os.path.join(directory, "out"))

        # Several PLOT3D blocks: each block appends to one value temporary
        # per step, sub-volume and kind, "m_SSSSS_IIIIIII_NNNNNNN_value.KKK.tmp",
        # which the last block joins into the step's value array. Blocks of
        # 32^3 and 24^3 points in one sub-volume, 4 steps: a temporary holds
        # more than a pipe, so that a FIFO in the place of a file stops the
        # run in its write until the signal comes. By dravo_filter and by 2
        # ranks sharing the steps (rank 0 steps 1 and 3, rank 1 steps 2 and
        # 4): a signal while the first block writes step 2 (step 1's and 3's
        # temporaries exist) or while the last block joins step 2 or 3 (the
        # later steps' exist), and a failure in either block.
        subprocess.run(["/usr/bin/python3", os.path.join(REPO, "tests", "filter_io_plot3d", "gen_plot3d.py"),
                        root, "--blocks", "p3_", "4", "32", "32", "32", "24", "24", "24"],
                       check=True, stdout=subprocess.DEVNULL)
        directory = os.path.join(root, "plot3d")
        os.makedirs(os.path.join(directory, "out"))
        temporary = "m_%05d_0000001_0000001_value.000.tmp"
        joined = "m_%05d_0000001_0000001_value.dat"

        def plot3d_clean(label, status, sent=True):
            out = os.path.join(directory, "out")
            left = leftovers(out)
            if sent:
                check(status != 0 and left == [], "PLOT3D, %s: status %d, left %r" % (label, status, left[:6]))
            shutil.rmtree(out)
            os.makedirs(out)

        for ranks, split in ((0, []), (2, ["mpi_volume_div=1", "mpi_step_div=2"])):
            write_params(os.path.join(directory, "p.txt"), "plot3d_config_file=p3_.cfg", 4, 0,
                         ["n_layer=0"] + split)
            targets = ((None, "dravo_filter"),) if ranks == 0 else ((None, "mpirun"), (0, "rank 0"),
                                                                    (1, "rank 1"))
            for fifo, moment in ((temporary % 2, "the first block's step 2"),
                                 (joined % (3 if ranks == 0 else 2), "the last block's joining")):
                for target, target_label in targets:
                    status, sent = kill_in_fifo(directory, ranks, fifo, target)
                    check(sent, "PLOT3D, %d ranks: the run never reached %s" % (ranks, fifo))
                    plot3d_clean("SIGTERM to %s in %s" % (target_label, moment), status, sent)
            # A directory where the last block writes step 3's value array;
            # a full disk under step 3's first temporary in the first block.
            os.makedirs(os.path.join(directory, "out", joined % 3))
            plot3d_clean("%d ranks, a value array that cannot be opened" % ranks, run(directory, ranks))
            os.symlink("/dev/full", os.path.join(directory, "out", temporary % 3))
            plot3d_clean("%d ranks, a full disk in the first block" % ranks, run(directory, ranks))
    finally:
        shutil.rmtree(root, ignore_errors=True)


{"groups": groups_mode, "identity": identity_mode, "failures": failures_mode,
 "cleanup": cleanup_mode}[MODE]()
for f in failures:
    print("FAIL:", f)
print("ok" if not failures else "%d failures" % len(failures))
sys.exit(1 if failures else 0)
