"""A bounded soak on loopback: 10,000 ordinary requests from four clients at once, interleaved with
100 silent connections, 100 clients that leave mid-answer, 100 requests longer than the read buffer
and 100 that arrive in pieces. Every answer that the rules promise must arrive whole and byte-exact,
and afterwards the player's resident memory and open descriptors must be back where they were."""
import os
import random
import socket
import threading
import time
import unittest

from lagoon import NOT_FOUND, PHOTO, Player, file_validators_dropped, get, moved, ok, page_ok, read_all, status, wait_for

TOO_LARGE = b"HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"

ORDINARY = 10_000
CLIENTS = 4
HOSTILE = 100  # of each kind
MIB = 1 << 20


def blob(seed, n):
    return random.Random(seed).randbytes(n)


WOOD = blob(1, 30_000)
RUST = blob(2, 3_000)
TUNE = blob(3, MIB)
OTHER = blob(4, 200_000)
BIG = blob(5, 4 * MIB)

# Request target -> the whole answer the rules promise.
PROMISED = {
    "/": page_ok(),
    "/?demo&theme=nord&skin=vinyl-05": page_ok(),
    "/favicon.ico": page_ok(),
    "/skins/vinyl-05.jpg": ok("image/jpeg", PHOTO),
    "/skins/wood-03.jpg": ok("image/jpeg", WOOD),
    "/skins/rust-02.jpg?v=1": ok("image/jpeg", RUST),
    "/skins/glass-04.jpg": moved("/skins/glass-04.jpg"),
    "/skins/nope.jpg": NOT_FOUND,
    "/library/tune.mp3": ok("audio/mpeg", TUNE),
    "/library/other.mp3?t=3": ok("audio/mpeg", OTHER),
    "/library/elsewhere.mp3": moved("/library/elsewhere.mp3"),
    "/library/Bad.mp3": NOT_FOUND,
}


def descriptors(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def sanitized(pid):
    with open("/proc/%d/maps" % pid) as f:
        maps = f.read()
    return "libasan" in maps or "libclang_rt.asan" in maps


class Soak(unittest.TestCase):
    def setUp(self):
        self.p = Player()
        self.addCleanup(self.p.stop)
        self.p.put("run/skins/wood-03.jpg", WOOD)
        self.p.put("skins/rust-02.jpg", RUST)
        self.p.put("run/library/tune.mp3", TUNE)
        self.p.put("library/other.mp3", OTHER)
        self.p.put("run/library/big.mp3", BIG)
        self.failures = []
        self.lock = threading.Lock()

    def expect(self, what, got, promised):
        got = file_validators_dropped(got)  # which bytes are served is the point here, not their validators
        if got != promised:
            with self.lock:
                self.failures.append("%s: %d bytes, %r..., promised %d bytes" % (what, len(got), got[:60], len(promised)))

    def ordinary(self, seed, count):
        rng = random.Random(seed)
        targets = sorted(PROMISED)
        for _ in range(count):
            target = rng.choice(targets)
            try:
                self.expect(target, self.p.request(get(target)), PROMISED[target])
            except OSError as e:
                self.expect("%s (%s)" % (target, e), b"", PROMISED[target])

    def leave_mid_answer(self):
        with self.p.connect() as c:
            c.sendall(get("/library/big.mp3"))
            c.recv(1000)
        # Closing with unread bytes resets the connection; the player's send fails and it moves on.

    def long_request(self, i):
        # Heads from 4 KiB to past the 16 KiB that the player gathers: beyond it, 431.
        request = b"GET /library/tune.mp3 HTTP/1.1\r\nX-Pad: " + b"p" * (4096 + 250 * i) + b"\r\n\r\n"
        promised = TOO_LARGE if len(request) > 16 * 1024 else PROMISED["/library/tune.mp3"]
        self.expect("long request %d" % i, self.p.request(request), promised)

    def in_pieces(self, i):
        # The target is whole in the first piece, so the answer does not depend on how the pieces
        # fall into receives; the later pieces arrive while the answer is on its way.
        with self.p.connect() as c:
            c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            for piece in (b"GET /skins/wood-03.jpg HTTP/1.1\r\n", b"Host: 127.0.0.1\r\n", b"X-Piece: %d\r\n\r\n" % i):
                c.sendall(piece)
                time.sleep(0.005)
            self.expect("request in pieces %d" % i, read_all(c), PROMISED["/skins/wood-03.jpg"])

    def settle(self, pid, count):
        """Waits until the player holds count descriptors (silent ones close after 10 s)."""
        return wait_for(lambda: descriptors(pid) == count, 20)

    def test_soak(self):
        pid = self.p.proc.pid
        base_fds = descriptors(pid)
        # Warm up every path twice, so that the allocator has met every buffer size before the baseline.
        for _ in range(2):
            for target, promised in PROMISED.items():
                self.expect("warm-up " + target, self.p.request(get(target)), promised)
            self.expect("warm-up big", self.p.request(get("/library/big.mp3")), ok("audio/mpeg", BIG))
            self.leave_mid_answer()
            self.long_request(HOSTILE)
            self.in_pieces(-1)
        self.assertTrue(self.settle(pid, base_fds), "descriptors after the warm-up")
        base_rss = status(pid, "VmRSS")

        workers = [threading.Thread(target=self.ordinary, args=(seed, ORDINARY // CLIENTS)) for seed in range(1, CLIENTS + 1)]
        for w in workers:
            w.start()
        silent = []
        try:
            for i in range(HOSTILE):
                silent.append(self.p.connect())
                self.leave_mid_answer()
                self.long_request(i)
                self.in_pieces(i)
            for w in workers:
                w.join()
            # Every silent connection is closed without a byte of answer: by the 10 s rule or, as
            # more arrived, by the rule that closes the oldest of more than 256 waiting.
            for i, s in enumerate(silent):
                s.settimeout(20)
                try:
                    self.expect("silent %d" % i, s.recv(1), b"")
                except OSError as e:
                    self.expect("silent %d (%s)" % (i, e), b"?", b"")
        finally:
            for s in silent:
                s.close()

        self.assertEqual(self.failures[:5], [], "%d answers not as promised" % len(self.failures))
        self.assertIsNone(self.p.proc.poll())
        self.assertTrue(self.settle(pid, base_fds), "descriptors: %d, at the start %d" % (descriptors(pid), base_fds))
        rss = status(pid, "VmRSS")
        if not sanitized(pid):  # the sanitizer's allocator keeps freed blocks in quarantine
            self.assertLessEqual(rss - base_rss, MIB, "resident memory grew from %d to %d bytes" % (base_rss, rss))


if __name__ == "__main__":
    unittest.main()
