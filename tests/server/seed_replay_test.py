#!/usr/bin/python3
"""Replays the request seeds of fuzz/make_seeds.py against a live
dravo_server after a sound opening: every seed whole, cut short and with
bytes changed. Each is answered in whole replies or that viewer's session
ends in order, never by a crash or a hang; the server then takes the next
viewer, and ends with status 0 on its shutdown request.
Usage: seed_replay_test.py DRAVO_SERVER MAKE_SEEDS GEN_SUBVOLUMES
"""
import os
import random
import socket
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import viewer_client as vc  # noqa: E402

BINARY = SEEDS = DATA = None


def variants(data, rng):
    yield "whole", data
    for cut in sorted({1, 11, 15, 18, len(data) // 2, len(data) - 1}):
        if 0 < cut < len(data):
            yield "cut at %d" % cut, data[:cut]
    for n in range(4):
        changed = bytearray(data)
        for _ in range(1 + n):
            # Past the 9 header bytes now and then, so that the fields change.
            at = rng.randrange(9 if n % 2 else 0, len(data))
            changed[at] = rng.randrange(256)
        yield "changed %d" % n, bytes(changed)


class SeedReplay(unittest.TestCase):
    def replay(self, name, message):
        server = vc.Server(BINARY)
        try:
            sock = server.connect(timeout=120)
            opening = vc.opening(os.path.join(DATA, "octants1"),
                                 [vc.table_function("t1", 10, 26, 10, 26, opacities=[0.002] * 256)],
                                 vc.T1_EQUATIONS, "t1")
            [r] = vc.exchange(sock, opening)
            self.assertEqual(r.status, 0)
            try:
                sock.sendall(message)
                # Nothing more comes: a request still waiting for its rest
                # ends with the stream.
                sock.shutdown(socket.SHUT_WR)
            except OSError:
                pass  # the server refused it and has closed the connection
            statuses = []
            while True:
                try:
                    reply = vc.read_reply(sock)
                except OSError:
                    break
                statuses.append(reply.status)
                self.assertIn(reply.status, (100, 130, 899, 999), name)
                self.assertEqual(len(reply.raw), reply.messageSize, name)
            sock.close()
            if not statuses or statuses[-1] != 999:
                # Disconnected, gone or refused: only that viewer's session
                # ends, and the next viewer is served on the data set open.
                viewer = server.connect()
                [r] = vc.exchange(viewer, vc.time_request(0, [0]))
                self.assertEqual(r.status, 130, name)
                [r] = vc.exchange(viewer, vc.wire.request(-2, b""))
                self.assertEqual(r.status, 999, name)
                viewer.close()
            status = server.wait(timeout=120)
            self.assertEqual(status, 0, name + "\n" + server.stderr_text()[-2000:])
        finally:
            server.stop()

    def test_seeds(self):
        rng = random.Random(19)
        names = sorted(f for f in os.listdir(SEEDS) if f.endswith(".bin"))
        self.assertGreater(len(names), 5)
        for seed in names:
            with open(os.path.join(SEEDS, seed), "rb") as f:
                data = f.read()
            for variant, message in variants(data, rng):
                with self.subTest(seed=seed, variant=variant):
                    self.replay("%s %s" % (seed, variant), message)


def main():
    global BINARY, SEEDS, DATA
    vc.isolate_network()
    BINARY = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="seeds_") as work:
        subprocess.run([sys.executable, sys.argv[2], work], check=True,
                       stdout=subprocess.DEVNULL)
        SEEDS = os.path.join(work, "request_unpack_fuzz")
        DATA = os.path.join(work, "data")
        os.makedirs(DATA)
        subprocess.run([sys.executable, sys.argv[3], DATA], check=True)
        unittest.main(argv=[sys.argv[0]] + sys.argv[4:])


if __name__ == "__main__":
    main()
