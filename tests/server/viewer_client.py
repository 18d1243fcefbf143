#!/usr/bin/python3
"""A viewer client of dravo_server: opens a data set, asks for the particles
of one step and writes them to .npz and .ply files (run it with --help).
As a module it is the viewer of the server tests: it starts dravo_server in
a fresh directory, speaks the particle transfer protocol to it with the
struct layouts of gen_message_bytes.py (no code of the server), and parses
its replies.

Reply: char[18] status, int32 size, int32 time step, subpixel level, repeat
level, level index, particle count, sub-volume count, start step, end step,
step count, f32 minimum and maximum corner, f32 minimum and maximum value,
int32 node count, element count, element type, file type, value kinds;
variable ranges (u64 count, per entry string name and f32, for the minima
and then the maxima); int32 histogram flag; flag 1: int32 pairs, each u64 n,
n u64 colour bins, u64 m, m u64 opacity bins; otherwise, after the size,
3N f32 positions, 3N f32 normals, 3N colour bytes.
"""
import argparse
import atexit
import fcntl
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

import numpy as np

try:
    import gen_message_bytes as wire
except ImportError:
    # Installed as PREFIX/bin/dravo_viewer_client, with the message layouts
    # in PREFIX/share/dravo.
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)),
                                    os.pardir, "share", "dravo"))
    import gen_message_bytes as wire

# Exit status that CTest counts as a skipped test.
SKIPPED = 77

STATUS = {b"QOMX /1.0 000 OK\r\n": 0, b"QOMX /1.0 100 OK\r\n": 100,
          b"QOMX /1.0 130 OK\r\n": 130, b"QOMX /1.0 899 OK\r\n": 899,
          b"QOMX /1.0 999 OK\r\n": 999}
FIELDS = ("messageSize", "timeStep", "subpixelLevel", "repeatLevel", "levelIndex",
          "numberOfParticles", "numberOfSubvolumes", "startStep", "endStep", "numberOfSteps")
TAIL = ("numberOfNodes", "numberOfElements", "elementType", "fileType", "numberOfComponents")


def isolate_network():
    """Runs the calling script again in a network namespace of its own, in
    which the loopback interface is the only one: the servers bind every
    interface, and there they can be reached through loopback alone. Exits
    with SKIPPED when no namespace can be made."""
    if os.environ.get("DRAVO_TEST_NETNS") == "1":
        # Bring the namespace's loopback interface up (SIOCSIFFLAGS with
        # IFF_UP | IFF_LOOPBACK | IFF_RUNNING).
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            fcntl.ioctl(s, 0x8914, struct.pack("16sH14x", b"lo", 0x1 | 0x8 | 0x40))
        return
    unshare = shutil.which("unshare")
    env = dict(os.environ, DRAVO_TEST_NETNS="1")
    if unshare and subprocess.run([unshare, "--net", "true"], capture_output=True).returncode == 0:
        os.execve(unshare, [unshare, "--net", "--", sys.executable] + sys.argv, env)
    print("cannot make a network namespace; the servers would listen beyond loopback")
    sys.exit(SKIPPED)


def default_camera(width=512, height=512):
    """The 144-byte form of the library's default camera."""
    return (wire.f32(1, 0, 0, 0, 1, 0, 0, 0, 1) + wire.f32(0, 0, 0) + wire.f32(1, 1, 1)
            + wire.i32(0) + wire.f32(0, 0, 12) + wire.f32(0, 1, 0) + wire.f32(0, 0, 0)
            + wire.f32(45, 2000, 1, 5, -5, -5, 5) + struct.pack("<QQ", width, height))


def table_function(name, cmin, cmax, omin, omax, colors=None, opacities=None):
    """A table transfer function of 256 entries over q1 (colour and opacity)."""
    colors = colors if colors is not None else bytes(range(256)) * 3
    opacities = opacities if opacities is not None else [1.0] * 256
    table = struct.pack("<Qff", 256, cmax, cmin) + bytes(colors) + wire.f32(*opacities)
    return wire.named(name, "_%s_var_c" % name, cmin, cmax, "_%s_var_o" % name, omin, omax, 1,
                      table)


T1_EQUATIONS = [("_t1_var_c", "q1"), ("_t1_var_o", "q1")]


def opening(prefix, functions=(), equations=(), synthesis=""):
    return wire.request(-3, wire.path(prefix)
                        + wire.synthesis_blocks(list(functions), list(equations), synthesis))


def parameters(sampling=b"u", subpixel=1, repeat=1, node=b"a", component=0, shuffle=b"n",
               crop_type=0, crop=(0, 0, 0, 0, 0, 0), limit=1000, density=1.0):
    return (sampling + wire.i32(subpixel, repeat) + node + wire.i32(component, 0) + shuffle
            + wire.i32(crop_type) + wire.f32(*crop) + wire.i32(limit) + wire.f32(density))


def full_request(step, trans=0, level=None, functions=None, equations=None, synthesis="t1",
                 camera=None, prefix="", **kw):
    functions = [table_function("t1", 10, 26, 10, 26)] if functions is None else functions
    equations = T1_EQUATIONS if equations is None else equations
    body = (parameters(**kw) + wire.path(prefix) + (camera or default_camera())
            + wire.synthesis_blocks(functions, equations, synthesis)
            + wire.time_block(2, [step], trans, level))
    return wire.request(1, body)


def time_request(time_param, values, trans=0, level=None, kind=0):
    return wire.request(kind, wire.time_block(time_param, values, trans, level))


def particle_request(step, trans=0, level=None):
    return time_request(2, [step], trans, level)


class Reply:
    pass


def recv_exact(sock, count):
    out = bytearray()
    while len(out) < count:
        chunk = sock.recv(min(count - len(out), 1 << 20))
        if not chunk:
            raise ConnectionError("closed after %d of %d bytes" % (len(out), count))
        out += chunk
    return bytes(out)


def read_string(data, offset):
    (length,) = struct.unpack_from("<Q", data, offset)
    text = data[offset + 8:offset + 8 + length].split(b"\0")[0].decode()
    return text, offset + 8 + length


def parse_reply(data):
    """A Reply from the bytes of one whole reply without its particle arrays."""
    r = Reply()
    r.raw = data
    r.status = STATUS.get(data[:18], data[:18])
    values = struct.unpack_from("<10i", data, 18)
    for name, value in zip(FIELDS, values):
        setattr(r, name, value)
    floats = struct.unpack_from("<8f", data, 58)
    r.minObjectCoord, r.maxObjectCoord = floats[0:3], floats[3:6]
    r.minValue, r.maxValue = floats[6], floats[7]
    for name, value in zip(TAIL, struct.unpack_from("<5i", data, 90)):
        setattr(r, name, value)
    offset = 110
    r.ranges = {}
    for end in (0, 1):
        (count,) = struct.unpack_from("<Q", data, offset)
        offset += 8
        for _ in range(count):
            name, offset = read_string(data, offset)
            (value,) = struct.unpack_from("<f", data, offset)
            offset += 4
            r.ranges.setdefault(name, [None, None])[end] = value
    (r.histogramFlag,) = struct.unpack_from("<i", data, offset)
    offset += 4
    r.color, r.opacity = [], []
    if r.histogramFlag == 1:
        (pairs,) = struct.unpack_from("<i", data, offset)
        offset += 4
        for _ in range(pairs):
            for target in (r.color, r.opacity):
                (n,) = struct.unpack_from("<Q", data, offset)
                target.append(np.frombuffer(data, "<u8", n, offset + 8).copy())
                offset += 8 + 8 * n
    r.parsed = offset
    return r


def read_reply(sock):
    head = recv_exact(sock, 22)
    (size,) = struct.unpack_from("<i", head, 18)
    data = head + recv_exact(sock, size - 22)
    r = parse_reply(data)
    n = r.numberOfParticles if r.histogramFlag != 1 else 0
    arrays = recv_exact(sock, 27 * n) if n > 0 else b""
    r.positions = np.frombuffer(arrays, "<f4", 3 * n, 0).reshape(n, 3)
    r.normals = np.frombuffer(arrays, "<f4", 3 * n, 12 * n).reshape(n, 3)
    r.colors = np.frombuffer(arrays, "u1", 3 * n, 24 * n).reshape(n, 3)
    r.arrays = arrays
    r.whole = data + arrays
    return r


def parent_of(pid):
    """The parent's pid, or None for a process that is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            # The command name in parentheses may hold anything.
            return int(f.read().rsplit(")", 1)[1].split()[1])
    except (OSError, IndexError, ValueError):
        return None


def descendants(pid):
    """The pids of every process below `pid`, children first."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            children.setdefault(parent_of(int(entry)), []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(0), []):
            found.append(child)
            todo.append(child)
    return found


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    """dravo_server on a free port in its own temporary directory; the
    data set directory is given to it as-is. Output goes to files there."""

    def __init__(self, binary, args=(), env=None, tries=5, launcher=()):
        self.dir = tempfile.mkdtemp(prefix="dravo_server_")
        # Callers read the server's output after stop(); the directory goes
        # when the calling program ends.
        atexit.register(shutil.rmtree, self.dir, True)
        environment = dict(os.environ, OMP_NUM_THREADS="1", ZEPRA_RAND_RANGE="20")
        environment.update(env or {})
        for _ in range(tries):
            self.port = free_port()
            self.out = open(os.path.join(self.dir, "stdout"), "wb")
            self.err = open(os.path.join(self.dir, "stderr"), "wb")
            self.proc = subprocess.Popen(list(launcher) + [binary, "-p", str(self.port)]
                                         + list(args),
                                         cwd=self.dir, stdout=self.out, stderr=self.err,
                                         env=environment)
            if self._wait_listening():
                return
            self.stop()
        raise RuntimeError("server did not start")

    def _wait_listening(self, timeout=120.0):
        # A bound for a server that does not start, generous for an MPI
        # launch on a loaded machine.
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.proc.poll() is not None:
                return False
            if b"Server listen done" in self.stdout_bytes():
                return True
            time.sleep(0.02)
        return False

    def stdout_bytes(self):
        with open(os.path.join(self.dir, "stdout"), "rb") as f:
            return f.read()

    def stderr_text(self):
        with open(os.path.join(self.dir, "stderr"), "rb") as f:
            return f.read().decode(errors="replace")

    def stdout_text(self):
        return self.stdout_bytes().decode(errors="replace")

    def connect(self, timeout=60.0):
        sock = socket.create_connection(("127.0.0.1", self.port), timeout=timeout)
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return sock

    def wait(self, timeout=60.0):
        return self.proc.wait(timeout=timeout)

    def signal(self, number=signal.SIGTERM):
        self.proc.send_signal(number)

    def stop(self):
        if self.proc.poll() is None:
            # The launcher's processes (MPI ranks) go with it: left alone
            # they would go on taking the machine's time.
            for pid in descendants(self.proc.pid) + [self.proc.pid]:
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
            self.proc.wait(timeout=30)
        self.out.close()
        self.err.close()


def exchange(sock, message, replies=1):
    sock.sendall(message)
    return [read_reply(sock) for _ in range(replies)]


def open_for_request(sock, prefix, **kw):
    """Opens `prefix` on `sock` and returns the full request of step 1 whose
    table t1 spans the opened data set's value range; `kw` goes to the
    request's parameters (sampling, density, ...)."""
    [opened] = exchange(sock, opening(prefix))
    lo, hi = opened.minValue, opened.maxValue
    return full_request(1, functions=[table_function("t1", lo, hi, lo, hi)], **kw)


def particle_replies(sock, message):
    """The first reply, the job replies and the final reply of one particle
    request: (first, [jobs], final)."""
    sock.sendall(message)
    first = read_reply(sock)
    jobs = []
    while True:
        r = read_reply(sock)
        if r.histogramFlag == 1:
            return first, jobs, r
        jobs.append(r)


# ---------------------------------------------------------------------------
# The client a user runs: one data set, one step, particles to .npz and .ply.

METHODS = {"u": "uniform", "r": "rejection", "m": "Metropolis"}


def ramp_colors(entries=256):
    """A colour table of `entries` entries, r, g, b each, running from blue
    through cyan, green and yellow to red."""
    stops = np.array([(0, 0, 255), (0, 255, 255), (0, 255, 0), (255, 255, 0), (255, 0, 0)],
                     dtype=float)
    t = np.linspace(0.0, len(stops) - 1.0, entries)
    i = np.minimum(t.astype(int), len(stops) - 2)
    f = (t - i)[:, None]
    return bytes(np.rint(stops[i] * (1 - f) + stops[i + 1] * f).astype(np.uint8).ravel())


def write_ply(path, positions, normals, colors):
    """A binary little-endian PLY file of one vertex element: x, y, z, nx,
    ny, nz as float and red, green, blue as uchar per particle."""
    vertex = np.zeros(len(positions), dtype=[("p", "<f4", 3), ("n", "<f4", 3), ("c", "u1", 3)])
    vertex["p"], vertex["n"], vertex["c"] = positions, normals, colors
    header = ("ply\nformat binary_little_endian 1.0\ncomment written by viewer_client.py\n"
              "element vertex %d\n" % len(positions)
              + "".join("property float %s\n" % a for a in ("x", "y", "z", "nx", "ny", "nz"))
              + "".join("property uchar %s\n" % c for c in ("red", "green", "blue"))
              + "end_header\n")
    with open(path, "wb") as f:
        f.write(header.encode("ascii"))
        f.write(vertex.tobytes())


class ClientError(Exception):
    pass


# The functions the server's expressions know, written in full.
FUNCTIONS = ("sin", "cos", "tan", "sqrt", "log", "exp")
# A number as the server's parser reads it (so that the e5 of 1e5 is no
# name), or a name: a letter or '_' and then letters, digits and '_'.
TOKEN = re.compile(r"(\d+\.?\d*(?:[eE][+-]?\d+)?|\.\d+(?:[eE][+-]?\d+)?)|([A-Za-z_]\w*)")


def names_in(expression):
    """The names an expression uses, in order, each once."""
    names = []
    for match in TOKEN.finditer(expression):
        name = match.group(2)
        if name and name not in names:
            names.append(name)
    return names


def known_names(kinds):
    """The variables an expression may name on a data set of `kinds` value
    kinds: the coordinates and q1 to qN."""
    return ["X", "Y", "Z"] + ["q%d" % k for k in range(1, kinds + 1)]


def unknown_name(expression, kinds):
    """The first name of `expression` that is neither a variable of a data
    set of `kinds` kinds nor a function; None when there is none."""
    allowed = set(known_names(kinds)) | set(FUNCTIONS)
    return next((n for n in names_in(expression) if n not in allowed), None)


def kinds_text(kinds):
    return "X, Y, Z" + (" and no value kind" if kinds < 1 else " and q1" if kinds == 1
                        else " and q1 to q%d" % kinds)


def connect(host, port, wait):
    """A connection to the server, tried again for up to `wait` seconds
    while nothing listens at the port yet."""
    deadline = time.time() + wait
    while True:
        try:
            sock = socket.create_connection((host, port), timeout=600)
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            return sock
        except ConnectionRefusedError:
            if time.time() >= deadline:
                raise ClientError("nothing listens at %s:%d (start dravo_server -p %d first)"
                                  % (host, port, port))
            time.sleep(0.2)


def open_dataset(sock, dataset, variable):
    """The opening reply of `dataset`, its range estimate over `variable`."""
    equations = [("_t1_var_c", variable), ("_t1_var_o", variable)]
    try:
        [opened] = exchange(sock, opening(dataset, [table_function("t1", 0, 1, 0, 1)],
                                          equations, "t1"))
    except ConnectionError:
        raise ClientError("the server closed the connection without a reply: it found no "
                          "index %s.pfi (the path is taken as the server sees it, "
                          "relative paths from its working directory)" % dataset)
    if opened.status == 999:
        raise ClientError("the server has ended: it had been told to stop (SIGINT or "
                          "SIGTERM) and answered the opening with its shutdown")
    if opened.status != 0:
        raise ClientError("the server answered the opening with status %r" % opened.status)
    return opened


def fetch(args):
    """Opens the data set, asks for one step and ends the session; returns
    (opening reply, first reply, job replies, final reply, colour range).
    A variable naming what the data set lacks is refused before the server
    sees it: it would sample every particle alike."""
    equations = [("_t1_var_c", args.variable), ("_t1_var_o", args.variable)]
    sock = connect(args.host, args.port, args.wait)
    with sock:
        # Every data set has q1; a variable over more is opened once the
        # opening has told its kinds.
        certain = unknown_name(args.variable, 1) is None
        opened = open_dataset(sock, args.dataset, args.variable if certain else "X")
        unknown = unknown_name(args.variable, opened.numberOfComponents)
        if unknown is not None:
            exchange(sock, wire.request(-1, b""))
            raise ClientError("--variable %s names %s, which the data set lacks: it has %s "
                              "(and the functions %s)"
                              % (args.variable, unknown, kinds_text(opened.numberOfComponents),
                                 ", ".join(FUNCTIONS)))
        if not certain and not args.range:
            opened = open_dataset(sock, args.dataset, args.variable)
        if args.range:
            low, high = args.range
        else:
            low, high = opened.ranges.get("t1_var_c", (opened.minValue, opened.maxValue))
        step = opened.startStep if args.step is None else args.step
        functions = [table_function("t1", low, high, low, high, colors=ramp_colors(),
                                    opacities=[args.opacity] * 256)]
        request = full_request(step, functions=functions, equations=equations, synthesis="t1",
                               camera=default_camera(*args.window), prefix=args.dataset,
                               sampling=args.method.encode(), shuffle=b"n", limit=args.limit,
                               density=args.density)
        try:
            first, jobs, final = particle_replies(sock, request)
            # -2 ends the server, -1 only this connection; both are answered.
            exchange(sock, wire.request(-2 if args.shutdown else -1, b""))
        except ConnectionError as error:
            raise ClientError("the server closed the connection during the request (%s)"
                              % error)
    return opened, first, jobs, final, (low, high)


def client_main(argv=None):
    parser = argparse.ArgumentParser(
        description="Opens a data set on a running dravo_server, asks for the particles of "
                    "one step and writes them to PREFIX.npz (arrays positions, normals, "
                    "colors) and PREFIX.ply.",
        epilog="The server must be running (dravo_server -p PORT) and able to open "
               "DATASET.pfi. Particles are coloured by the variable over its range with a "
               "blue-to-red table and sampled with one opacity; the session ends with a "
               "disconnect, after which the server waits for the next viewer.")
    parser.add_argument("dataset", help="the data set's index path without .pfi, as the "
                        "server sees it (relative paths from the server's working directory)")
    parser.add_argument("--host", default="localhost", help="server host (default localhost)")
    parser.add_argument("--port", type=int, default=60000, help="server port (default 60000)")
    parser.add_argument("--step", type=int, help="time step (default the first; a step out "
                        "of range is moved to the nearest end)")
    parser.add_argument("--method", choices=sorted(METHODS), default="u",
                        help="sampling: u uniform (default), r rejection, m Metropolis")
    parser.add_argument("--density", type=float, default=1.0,
                        help="particle density factor (default 1)")
    parser.add_argument("--limit", type=int, default=100000,
                        help="particle limit, from which the server sets the subpixel level "
                             "(default 100000)")
    parser.add_argument("--variable", default="q1",
                        help="expression over q1..qN and X, Y, Z that drives colour and "
                             "opacity (default q1); a name the data set lacks is refused")
    parser.add_argument("--range", type=float, nargs=2, metavar=("MIN", "MAX"),
                        help="colour and opacity range of the variable (default the server's "
                             "estimate of it at the first step)")
    parser.add_argument("--opacity", type=float, default=1.0,
                        help="opacity over the whole range, 0 to 1 (default 1)")
    parser.add_argument("--window", type=int, nargs=2, default=(256, 256),
                        metavar=("WIDTH", "HEIGHT"),
                        help="window of the request's camera; particles per cell grow with "
                             "its pixels (default 256 256)")
    parser.add_argument("--out", metavar="PREFIX",
                        help="output files PREFIX.npz and PREFIX.ply (default DATASETNAME_STEP "
                             "in the working directory)")
    parser.add_argument("--wait", type=float, default=10.0,
                        help="seconds to wait for the server to listen (default 10)")
    parser.add_argument("--shutdown", action="store_true",
                        help="end the server after the request instead of disconnecting")
    args = parser.parse_args(argv)
    try:
        opened, first, jobs, final, (low, high) = fetch(args)
    except (ClientError, OSError) as error:
        print("viewer_client.py: %s" % error, file=sys.stderr)
        return 1
    step = first.timeStep
    positions = np.concatenate([r.positions for r in jobs] or [np.zeros((0, 3), "<f4")])
    normals = np.concatenate([r.normals for r in jobs] or [np.zeros((0, 3), "<f4")])
    colors = np.concatenate([r.colors for r in jobs] or [np.zeros((0, 3), "u1")])
    prefix = args.out or "%s_%05d" % (os.path.basename(args.dataset.rstrip("/")), step)
    np.savez(prefix + ".npz", positions=positions, normals=normals, colors=colors,
             step=step, subpixel_level=final.subpixelLevel,
             job_particles=np.array([r.numberOfParticles for r in jobs], dtype=np.int64))
    write_ply(prefix + ".ply", positions, normals, colors)

    print("data set %s: steps %d to %d, %d sub-volumes, %d nodes, %d elements, value kinds "
          "q1 to q%d" % (args.dataset, opened.startStep, opened.endStep,
                         opened.numberOfSubvolumes, opened.numberOfNodes,
                         opened.numberOfElements, opened.numberOfComponents))
    print("  box (%g, %g, %g) to (%g, %g, %g)" % (opened.minObjectCoord + opened.maxObjectCoord))
    print("step %d, %s sampling, density %g, particle limit %d: subpixel level %d"
          % (step, METHODS[args.method], args.density, args.limit, final.subpixelLevel))
    print("  %s over [%g, %g], opacity %g: %d particles from %d sub-volumes"
          % (args.variable, low, high, args.opacity, len(positions), len(jobs)))
    print("wrote %s.npz and %s.ply" % (prefix, prefix))
    if args.shutdown:
        print("the server has ended")
    return 0


if __name__ == "__main__":
    sys.exit(client_main())
