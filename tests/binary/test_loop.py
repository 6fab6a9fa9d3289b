"""No client waits for another: stalled, slow and early clients against the real binary on loopback.
Big files are sparse, so that they cost no disk; a stalling client keeps a small receive buffer, so
that the kernel holds little for it."""
import os
import shutil
import tempfile
import threading
import time
import unittest

from lagoon import PHOTO, Player, get, ok, page_ok, read_all, sockets, stalling, status, wait_for

MIB = 1 << 20
PAGE_OK = page_ok()
PHOTO_OK = ok("image/jpeg", PHOTO)


def sparse(p, relative, size):
    with open(p.put(relative), "wb") as f:
        f.truncate(size)


def read_exactly(s, n):
    got = bytearray()
    while len(got) < n:
        chunk = s.recv(min(1 << 16, n - len(got)))
        if not chunk:
            break
        got += chunk
    return bytes(got)


def head_and_length(s):
    """Reads a 200 header; returns the Content-Length."""
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = s.recv(1)
        if not chunk:
            raise AssertionError("closed inside the header: %r" % head)
        head += chunk
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            return int(line.split(b":")[1])
    raise AssertionError("no Content-Length in %r" % head)


def opened(pid, name):
    """Whether the player holds a file of that name open."""
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            if os.readlink("/proc/%d/fd/%s" % (pid, fd)).endswith("/" + name):
                return True
        except OSError:
            pass
    return False


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class NoOneWaits(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.p = Player()
        cls.addClassCleanup(cls.p.stop)
        sparse(cls.p, "run/library/big.mp3", 60 * MIB)

    def assert_answered_quickly(self, seconds=1.0):
        for target, expected in (("/skins/vinyl-05.jpg", PHOTO_OK), ("/", PAGE_OK)):
            start = time.monotonic()
            self.assertEqual(self.p.request(get(target)), expected, target)
            self.assertLess(time.monotonic() - start, seconds, target)

    def test_photo_and_page_while_sixteen_clients_stall_on_a_big_file(self):
        stalled = [stalling(self.p.port, get("/library/big.mp3")) for _ in range(16)]
        try:
            time.sleep(0.5)  # let each fill its buffers
            self.assert_answered_quickly()
        finally:
            for s in stalled:
                s.close()

    def test_photo_and_page_while_a_client_reads_one_byte_every_100_ms(self):
        slow = stalling(self.p.port, get("/library/big.mp3"))
        stop = threading.Event()

        def trickle():
            while not stop.wait(0.1):
                slow.recv(1)

        reader = threading.Thread(target=trickle)
        reader.start()
        try:
            for _ in range(3):
                time.sleep(0.3)
                self.assert_answered_quickly()
        finally:
            stop.set()
            reader.join()
            slow.close()

    def test_a_track_read_in_bursts_with_other_requests_between_them(self):
        # As a media element does: it stops reading the track, asks for something else on another
        # connection, and reads on only once that has come.
        size = 19_200_000  # 20 minutes at 128 kbit/s
        sparse(self.p, "run/library/twenty.mp3", size)
        track = stalling(self.p.port, get("/library/twenty.mp3"))
        try:
            self.assertEqual(head_and_length(track), size)
            got = 0
            while got < size:
                got += len(read_exactly(track, min(MIB, size - got)))
                with self.p.connect() as c:
                    c.settimeout(5)
                    c.sendall(get("/skins/vinyl-05.jpg"))
                    self.assertEqual(read_all(c), PHOTO_OK)
            self.assertEqual(track.recv(1), b"")
        finally:
            track.close()

    def test_a_hundred_connections_that_send_their_requests_later(self):
        conns = [self.p.connect() for _ in range(100)]
        try:
            for i, c in enumerate(conns):
                c.sendall(get("/skins/vinyl-05.jpg" if i % 2 else "/"))
            for i, c in enumerate(conns):
                self.assertEqual(read_all(c), PHOTO_OK if i % 2 else PAGE_OK, i)
        finally:
            for c in conns:
                c.close()

    def test_an_answering_connection_is_not_closed_to_make_room(self):
        # The oldest connection is answering; 256 silent ones come after it. The limit closes the
        # oldest silent one, not the answer.
        size = 8 * MIB
        sparse(self.p, "run/library/room.mp3", size)
        answering = stalling(self.p.port, get("/library/room.mp3"))
        time.sleep(0.2)
        silent = [self.p.connect() for _ in range(256)]
        try:
            silent[0].settimeout(5)
            self.assertEqual(silent[0].recv(1), b"")
            self.assertEqual(head_and_length(answering), size)
            self.assertEqual(len(read_exactly(answering, size + 1)), size)
            for c in silent[1:]:
                c.sendall(get("/skins/vinyl-05.jpg"))
            for c in silent[1:]:
                self.assertEqual(read_all(c), PHOTO_OK)
        finally:
            answering.close()
            for c in silent:
                c.close()


class Files(unittest.TestCase):
    def test_a_file_that_shrinks_while_sent_ends_its_own_connection_only(self):
        with Player() as p:
            sparse(p, "run/library/shrinks.mp3", 60 * MIB)
            steady = bytes(range(256)) * (16 * 4096)  # 16 MiB that can be told apart
            p.put("run/library/steady.mp3", steady)
            shrinking = stalling(p.port, get("/library/shrinks.mp3"))
            other = stalling(p.port, get("/library/steady.mp3"))
            self.assertEqual(head_and_length(shrinking), 60 * MIB)
            self.assertEqual(len(read_exactly(shrinking, MIB)), MIB)
            self.assertEqual(head_and_length(other), len(steady))
            first = read_exactly(other, MIB)
            os.truncate(os.path.join(p.cwd, "library", "shrinks.mp3"), 2 * MIB)
            rest = read_all(shrinking)  # ends, shorter than its header said
            self.assertLess(MIB + len(rest), 60 * MIB)
            self.assertEqual(first + read_all(other), steady)
            self.assertEqual(p.request(get("/")), PAGE_OK)
            shrinking.close()
            other.close()

    def test_resident_memory_stays_bounded_while_four_clients_fetch_a_300_mb_file(self):
        with Player() as p:
            sparse(p, "run/library/long.mp3", 300 * MIB)
            self.assertEqual(p.request(get("/")), PAGE_OK)
            pid = p.proc.pid
            base = status(pid, "VmHWM")
            clients = [stalling(p.port, get("/library/long.mp3")) for _ in range(4)]
            got = [0] * 4
            try:
                for s in clients:
                    head_and_length(s)
                deadline = time.monotonic() + 3
                while time.monotonic() < deadline:  # slowly: 256 KiB each every 50 ms
                    for i, s in enumerate(clients):
                        got[i] += len(read_exactly(s, 256 * 1024))
                    time.sleep(0.05)
                self.assertTrue(all(n >= 4 * MIB for n in got), got)
                self.assertLessEqual(status(pid, "VmHWM") - base, 8 * MIB)
            finally:
                for s in clients:
                    s.close()


class Limits(unittest.TestCase):
    def test_a_stalled_reader_is_closed_30_s_after_its_last_progress(self):
        with Player() as p:
            sparse(p, "run/library/stall.mp3", 60 * MIB)
            pid = p.proc.pid
            s = stalling(p.port, get("/library/stall.mp3"))
            try:
                head_and_length(s)
                read_exactly(s, MIB)
                time.sleep(0.5)  # the player fills what the buffers take: its last progress
                last = time.monotonic()
                self.assertEqual(sockets(pid), 2)
                self.assertTrue(wait_for(lambda: sockets(pid) == 1, 40), "never closed")
                closed = time.monotonic() - last
                self.assertGreater(closed, 28)
                self.assertLess(closed, 32)
                self.assertFalse(opened(pid, "stall.mp3"))
            finally:
                s.close()
            self.assertEqual(p.request(get("/")), PAGE_OK)

    def test_out_of_descriptors_the_player_waits_instead_of_spinning(self):
        # Room for a few connections: the rest find accept failing until some close.
        p = Player(prefix=["/bin/sh", "-c", 'ulimit -n 12 && exec "$@"', "sh"])
        try:
            pid = p.proc.pid
            held = [p.connect() for _ in range(40)]  # more than the player can accept
            time.sleep(0.3)
            before = cpu_seconds(pid)
            time.sleep(2)
            self.assertLess(cpu_seconds(pid) - before, 0.5, "busy while it cannot accept")
            for c in held:
                c.close()
            self.assertEqual(p.request(get("/")), PAGE_OK)
        finally:
            p.stop()


class Closing(unittest.TestCase):
    """A request that came whole is closed as soon as it is answered; any other lingers."""

    def test_only_requests_that_did_not_come_whole_linger(self):
        strace = shutil.which("strace")
        self.assertIsNotNone(strace, "strace is not installed (scripts/apt-packages.txt lists it)")
        work = tempfile.mkdtemp(prefix="lagoon-strace-")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        log = os.path.join(work, "strace.log")
        with Player(prefix=[strace, "-f", "-qq", "-o", log, "-e", "trace=shutdown"]) as p:
            whole = [get("/"), get("/skins/vinyl-05.jpg"), b"GET / HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
                     b"GET / HTTP/1.1\r\nX-Pad: " + b"p" * 5000 + b"\r\n\r\n"]               # a head of several receives
            lingering = [
                b"GET / HTTP/1.1\r\nHost: x\r\n",                               # the header goes on
                b"POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc",              # a body
                b"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",        # a body to come
                b"GET / HTTP/1.1\r\n\r\nGET / HTTP/1.1\r\n\r\n",                  # a second request
            ]
            for request in whole + lingering:
                self.assertEqual(p.request(request, half_close=request in lingering), PAGE_OK
                                 if b"vinyl" not in request else PHOTO_OK)
            # strace and the player it traces together: strace alone would leave the player running.
            p.kill_group()
            p.proc.wait()
            with open(log) as f:
                calls = [line for line in f if "shutdown(" in line]
        self.assertEqual(len(calls), len(lingering), "".join(calls))


if __name__ == "__main__":
    unittest.main()
