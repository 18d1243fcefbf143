#!/usr/bin/python3
"""What a viewer's mistake costs dravo_server and dravo_server_mpi (on 2
processes): a missing or unreadable index at an opening, a connection closed
without the disconnect request (by FIN or RST, at several points of an
answer, with a second viewer waiting), a request the server cannot read,
and the operator's SIGTERM or SIGINT while the server waits. Each costs at
most that viewer its connection; a signal ends the service at once.
Usage: viewer_failure_test.py MPIEXEC DRAVO_SERVER_MPI DRAVO_SERVER GEN_SUBVOLUMES
"""
import hashlib
import os
import platform
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import viewer_client as vc  # noqa: E402

MPIEXEC = MPI = SERIAL = DATA = None
# A bound for every wait: a server that hangs fails the test, it does not
# block it.
WAIT = 60


def launcher(processes):
    return [MPIEXEC, "-n", str(processes), "--allow-run-as-root", "--oversubscribe"]


def prefix(name):
    return os.path.join(DATA, name)


def small(step=1, **kw):
    """A full request of some 500 particles per octant."""
    return vc.full_request(step, density=0.01, **kw)


def close(sock, how):
    """Closes the viewer's end: "fin" an orderly close, "rst" a reset."""
    if how == "rst":
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    else:
        sock.shutdown(socket.SHUT_WR)
    sock.close()


def process_of_rank(launcher_pid, binary, rank):
    """The pid of `binary`'s process `rank` under the launcher. Other tests
    may run the same binary at the same time: only the launcher's own
    descendants count."""
    deadline = time.time() + WAIT
    while time.time() < deadline:
        for pid in map(str, vc.descendants(launcher_pid)):
            try:
                if os.path.realpath("/proc/%s/exe" % pid) != os.path.realpath(binary):
                    continue
                with open("/proc/%s/environ" % pid, "rb") as f:
                    environ = f.read().split(b"\0")
            except OSError:
                continue
            if b"OMPI_COMM_WORLD_RANK=%d" % rank in environ:
                return int(pid)
        time.sleep(0.05)
    raise AssertionError("no process of rank %d under %d" % (rank, launcher_pid))


# The number of the system call behind poll(): x86-64 has poll, arm64 only
# ppoll.
POLL_CALL = {"x86_64": "7", "aarch64": "73"}.get(platform.machine())


def in_its_wait(pid):
    """Whether the main thread of `pid` waits in the server's wait for a viewer
    or a request: a poll of two descriptors, the socket and the signals' wake
    descriptor. True where the call cannot be told."""
    if POLL_CALL is None:
        return True
    try:
        with open("/proc/%d/task/%d/syscall" % (pid, pid)) as f:
            fields = f.read().split()
    except PermissionError:
        return True
    except OSError:
        return False
    return len(fields) > 2 and fields[0] == POLL_CALL and int(fields[2], 16) == 2


class Build:
    """One of the two servers: how to start it and signal its process 0."""

    def __init__(self, name):
        self.name = name

    def start(self, test):
        if self.name == "mpi":
            server = vc.Server(MPI, launcher=launcher(2))
        else:
            server = vc.Server(SERIAL)
        test.addCleanup(server.stop)
        return server

    def process_zero(self, server):
        pid = server.proc.pid
        return process_of_rank(pid, MPI, 0) if self.name == "mpi" else pid

    def signal(self, server, number):
        os.kill(self.process_zero(server), number)


BUILDS = [Build("serial"), Build("mpi")]


class ViewerCase(unittest.TestCase):
    def assertReports(self, server, text, count=None):
        """Standard error holds `text` (`count` times), soon: under MPI the
        launcher forwards it when it likes."""
        deadline = time.time() + WAIT
        while True:
            err = server.stderr_text()
            found = err.count(text)
            if (found == count) if count is not None else found > 0:
                return
            if time.time() > deadline:
                self.fail("%r %s times in %s" % (text, found, err[-3000:]))
            time.sleep(0.05)

    def assertWaits(self, server, build, accepted):
        """Process 0 has taken `accepted` viewers and waits for the next
        viewer or request, soon."""
        pid = build.process_zero(server)
        deadline = time.time() + WAIT
        while (server.stdout_text().count("Connected from") != accepted
               or not in_its_wait(pid)):
            if time.time() > deadline:
                self.fail("process 0 does not wait for a viewer or a request after %d viewers"
                          % accepted)
            time.sleep(0.02)

    def connect(self, server):
        sock = server.connect(timeout=WAIT)
        self.addCleanup(sock.close)
        return sock

    def assertClosedWithoutReply(self, sock):
        self.assertEqual(sock.recv(1), b"", "the viewer's connection is closed, no reply")

    def assertServes(self, server, sock, opening=None, request=None):
        """`sock` (opening `opening` first, if given) gets every job of step 1
        of octants1 with particles, then disconnects."""
        if opening:
            [r] = vc.exchange(sock, vc.opening(opening))
            self.assertEqual((r.status, r.numberOfSubvolumes), (0, 8))
        first, jobs, final = vc.particle_replies(sock, request or small(1))
        self.assertEqual((first.status, first.timeStep, len(jobs)), (100, 1, 8))
        self.assertTrue(all(j.numberOfParticles > 0 for j in jobs),
                        [j.numberOfParticles for j in jobs])
        self.assertEqual(final.histogramFlag, 1)
        [r] = vc.exchange(sock, vc.wire.request(-1, b""))
        self.assertEqual(r.status, 899)
        self.assertEqual(sock.recv(1), b"")

    def assertShutsDown(self, server, sock):
        [r] = vc.exchange(sock, vc.wire.request(-2, b""))
        self.assertEqual(r.status, 999)
        self.assertEqual(server.wait(timeout=WAIT), 0, server.stderr_text()[-3000:])


class Openings(ViewerCase):
    def test_a_failed_opening_closes_only_that_viewer(self):
        with tempfile.TemporaryDirectory() as scratch:
            bad = os.path.join(scratch, "short")
            with open(bad + ".pfi", "wb") as f:
                f.write(b"\0" * 10)
            for build in BUILDS:
                with self.subTest(build.name):
                    server = build.start(self)
                    # Before any data set is open: a first request that is no
                    # opening, a missing and an unreadable index.
                    refused = [(vc.time_request(0, [0]), "Error: pfifile (.pfi) doesn't exist"),
                               (vc.opening(prefix("nothing")),
                                "Error: pfifile (%s.pfi) doesn't exist" % prefix("nothing")),
                               (vc.opening(bad), "Error: pfifile (%s.pfi) can not be read" % bad)]
                    for message, report in refused:
                        sock = self.connect(server)
                        sock.sendall(message)
                        self.assertClosedWithoutReply(sock)
                        self.assertReports(server, report)
                    self.assertReports(server, "the viewer's connection is closed, no data set "
                                               "is open, and the server waits for the next "
                                               "viewer.", 3)
                    sock = self.connect(server)
                    self.assertServes(server, sock, opening=prefix("octants1"))

                    # Re-openings of a missing and an unreadable index keep
                    # octants1 open: the next viewer's request samples it,
                    # the workers too.
                    for path in (prefix("nothing"), bad):
                        sock = self.connect(server)
                        sock.sendall(vc.opening(path))
                        self.assertClosedWithoutReply(sock)
                        self.assertReports(server, "Error: cannot open %s.pfi; the viewer's "
                                                   "connection is closed, %s stays open"
                                           % (path, prefix("octants1")))
                    self.assertReports(server, "Error: pfifile doesn't exist", 1)
                    sock = self.connect(server)
                    self.assertServes(server, sock)
                    sock = self.connect(server)
                    self.assertShutsDown(server, sock)

    def test_a_failed_reopening_keeps_the_request_record(self):
        # Two servers of each build run the same viewers, but only the first
        # gets a re-opening of a missing index between them: the request
        # without parameters after it samples with the transfer functions of
        # the last full request, as on the server that never saw it. The
        # random stream goes on from request to request, so the particles
        # are compared between the servers, not with the first request's.
        def run(build, reopen):
            server = build.start(self)
            sock = self.connect(server)
            [r] = vc.exchange(sock, vc.opening(prefix("octants1")))
            self.assertEqual(r.status, 0)
            particles = [summary(sock, small(1))]
            vc.exchange(sock, vc.wire.request(-1, b""))
            if reopen:
                # The opening carries no transfer function at all.
                sock = self.connect(server)
                sock.sendall(vc.opening(prefix("nothing")))
                self.assertClosedWithoutReply(sock)
                self.assertReports(server, "Error: pfifile doesn't exist", 1)
            sock = self.connect(server)
            particles.append(summary(sock, vc.particle_request(1)))
            self.assertShutsDown(server, sock)
            return particles

        def summary(sock, message):
            first, jobs, final = vc.particle_replies(sock, message)
            self.assertEqual((first.status, len(jobs), final.histogramFlag), (100, 8, 1))
            return ([j.numberOfParticles for j in jobs],
                    hashlib.sha256(b"".join(j.arrays for j in jobs)).hexdigest())

        for build in BUILDS:
            with self.subTest(build.name):
                control = run(build, False)
                self.assertTrue(all(n > 0 for n in control[1][0]), control)
                self.assertEqual(run(build, True), control)

    def test_requests_the_server_cannot_read_close_that_viewer(self):
        cases = [
            ("unknown time parameter", vc.wire.request(0, vc.wire.time_block(3, [], 0)),
             "Error: time parameter 3 is none of 0, 1 and 2"),
            ("foreign header", b"GET / HTTP/1.1\r\n\r\n", "does not begin with"),
            ("size beyond the limit", vc.wire.request(1, b"")[:11] + struct.pack("<i", 1 << 30),
             "Warning: the viewer's connection ended or its request was refused"),
        ]
        for build in BUILDS:
            with self.subTest(build.name):
                server = build.start(self)
                sock = self.connect(server)
                self.assertServes(server, sock, opening=prefix("octants1"))
                for name, message, report in cases:
                    with self.subTest(name):
                        sock = self.connect(server)
                        sock.sendall(message)
                        self.assertClosedWithoutReply(sock)
                        self.assertReports(server, report)
                        sock = self.connect(server)
                        self.assertServes(server, sock)
                sock = self.connect(server)
                self.assertShutsDown(server, sock)


# Where the viewer goes: each is (name, what the viewer does before it
# closes its connection). The data set is open, a full request made.
def before_the_request(sock):
    pass


def mid_request(sock):
    message = vc.full_request(1)
    sock.sendall(message[:len(message) // 2])


def before_the_reply_header(sock):
    sock.sendall(vc.full_request(1))


def after_the_first_reply(sock):
    sock.sendall(vc.full_request(1))
    vc.read_reply(sock)


def mid_reply(sock):
    # Some bytes into the first job's reply of about 2.7 MB.
    sock.sendall(vc.full_request(1))
    vc.read_reply(sock)
    vc.recv_exact(sock, 1000)


def mid_request_after_a_query(sock):
    vc.exchange(sock, vc.time_request(0, [0]))
    sock.sendall(vc.time_request(1, [0, 1, 2])[:20])


POINTS = [("between requests", before_the_request), ("mid-request", mid_request),
          ("before the reply header", before_the_reply_header),
          ("after the first reply", after_the_first_reply), ("mid-reply", mid_reply),
          ("mid-request after a query", mid_request_after_a_query)]


class Drops(ViewerCase):
    def test_a_viewer_gone_counts_as_a_disconnect(self):
        for build in BUILDS:
            with self.subTest(build.name):
                server = build.start(self)
                # A viewer gone before it opened anything: the next one opens.
                for how in ("fin", "rst"):
                    sock = self.connect(server)
                    close(sock, how)
                sock = self.connect(server)
                self.assertServes(server, sock, opening=prefix("octants1"))
                drops = 2
                for point, act in POINTS:
                    for how in ("fin", "rst"):
                        with self.subTest(point=point, how=how):
                            victim = self.connect(server)
                            # Process 0 takes the victim; the next viewer waits.
                            vc.exchange(victim, vc.time_request(0, [0]))
                            waiting = self.connect(server)
                            act(victim)
                            close(victim, how)
                            drops += 1
                            # The waiting viewer is served, on the data set
                            # still open.
                            self.assertServes(server, waiting)
                self.assertReports(server, "Warning: the viewer's connection ended or its request "
                                           "was refused; the connection is closed as for a "
                                           "disconnect request, and the server waits for the "
                                           "next viewer.", drops)
                sock = self.connect(server)
                self.assertShutsDown(server, sock)


class Signals(ViewerCase):
    def test_a_signal_ends_a_waiting_server_at_once(self):
        # (name, the viewer's steps before the signal, or None for no viewer)
        cases = [("no viewer", None, signal.SIGTERM),
                 ("a viewer connected, nothing sent", [], signal.SIGINT),
                 ("a viewer idle after an opening", [vc.opening(prefix("octants1"))],
                  signal.SIGTERM),
                 ("a viewer idle after particles", [vc.opening(prefix("octants1")), small(1)],
                  signal.SIGINT)]
        for build in BUILDS:
            for name, steps, number in cases:
                with self.subTest(build.name, case=name):
                    server = build.start(self)
                    sock = None
                    if steps is not None:
                        sock = self.connect(server)
                        for message in steps:
                            if message[15:19] == struct.pack("<i", 1):
                                vc.particle_replies(sock, message)
                            else:
                                vc.exchange(sock, message)
                    # The server waits in its accept or, once it has
                    # taken the viewer, in its receive: a loaded machine may
                    # take its time to get there.
                    self.assertWaits(server, build, 0 if steps is None else 1)
                    build.signal(server, number)
                    # A waiting server used to go on waiting until a request
                    # came; now it ends, with status 0 on every process.
                    self.assertEqual(server.wait(timeout=WAIT), 0, server.stderr_text()[-3000:])
                    self.assertIn("*** SigServer-2", server.stdout_text())
                    if sock is not None:
                        # The connected viewer gets the shutdown reply.
                        r = vc.read_reply(sock)
                        self.assertEqual(r.status, 999)
                        self.assertEqual(sock.recv(1), b"")


class UnreadableJobs(ViewerCase):
    def test_a_job_that_cannot_be_read_is_named_and_answered_empty(self):
        with tempfile.TemporaryDirectory() as copy:
            for entry in os.listdir(DATA):
                if entry.startswith("octants1"):
                    shutil.copy(os.path.join(DATA, entry), copy)
            missing = os.path.join(copy, "octants1_0000003_0000008.dat")
            os.remove(missing)
            for build in BUILDS:
                with self.subTest(build.name):
                    server = build.start(self)
                    sock = self.connect(server)
                    vc.exchange(sock, vc.opening(os.path.join(copy, "octants1")))
                    first, jobs, final = vc.particle_replies(sock, small(2))
                    counts = sorted(j.numberOfParticles for j in jobs)
                    self.assertEqual((len(jobs), counts[0]), (8, 0))
                    self.assertTrue(all(c > 0 for c in counts[1:]), counts)
                    self.assertReports(server, "Error: step 2, sub-volume 3 of 8 cannot be read "
                                               "(%s); the job is answered with 0 particles."
                                       % missing, 1)
                    # The subpixel level, counted over step 1, names it too,
                    # and counts no cells of it.
                    self.assertReports(server, "Error: step 1, sub-volume 3 of 8 cannot be read "
                                               "(%s); the subpixel level is counted without it."
                                       % missing, 1)
                    self.assertNotIn("Unsupported cell type", server.stderr_text())
                    self.assertShutsDown(server, sock)


def main():
    global MPIEXEC, MPI, SERIAL, DATA
    vc.isolate_network()
    MPIEXEC, MPI, SERIAL = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    with tempfile.TemporaryDirectory(prefix="octants_") as data:
        DATA = data
        subprocess.run([sys.executable, sys.argv[4], data], check=True, stdout=subprocess.DEVNULL)
        unittest.main(argv=[sys.argv[0]] + sys.argv[5:])


if __name__ == "__main__":
    main()
