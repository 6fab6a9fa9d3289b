"""A short run of the built binary under valgrind's memcheck: every kind of answer, a client that
leaves mid-answer, a long request, more than 256 waiting connections, then the end by a signal.
Memcheck must report no error and no block definitely lost."""
import os
import re
import shutil
import signal
import tempfile
import unittest

from lagoon import NOT_FOUND, PHOTO, Player, file_ok, get, moved, ok, page_ok, read_all, sockets, wait_for

TRACK = bytes(range(256)) * 4096  # 1 MiB


class Memcheck(unittest.TestCase):
    def test_short_run_is_clean(self):
        valgrind = shutil.which("valgrind")
        self.assertIsNotNone(valgrind, "valgrind is not installed (scripts/apt-packages.txt lists it)")
        work = tempfile.mkdtemp(prefix="lagoon-memcheck-")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        log = os.path.join(work, "memcheck.log")
        memcheck = [valgrind, "--tool=memcheck", "--leak-check=full", "--errors-for-leak-kinds=definite",
                    "--log-file=" + log]
        p = Player(env={"MP3_LIBRARY_DIR": os.path.join(work, "none")}, prefix=memcheck)
        try:
            self.assertIn("playing at", p.start_line)
            p.put("run/library/tune.mp3", TRACK)
            p.put("skins/wood-03.jpg", b"wood-03")
            cases = [
                (get("/"), page_ok()),
                (get("/skins/vinyl-05.jpg"), ok("image/jpeg", PHOTO)),
                (get("/skins/wood-03.jpg"), file_ok("image/jpeg", p.path("skins/wood-03.jpg"))),
                (get("/skins/rust-01.jpg"), moved("/skins/rust-01.jpg")),
                (get("/skins/nope"), NOT_FOUND),
                (get("/library/tune.mp3"), file_ok("audio/mpeg", p.path("run/library/tune.mp3"))),
                (get("/library/gone.mp3"), moved("/library/gone.mp3")),
                (get("/library/Bad.mp3"), NOT_FOUND),
                (b"GET /library/tune.mp3 HTTP/1.1\r\nX-Pad: " + b"p" * 10000 + b"\r\n\r\n", file_ok("audio/mpeg", p.path("run/library/tune.mp3"))),
                (b"\0\1\2 \xff" * 1000, page_ok()),
            ]
            for request, expected in cases:
                with self.subTest(request=request[:40]):
                    # Half-closed: a head without its empty line is answered as it came.
                    self.assertEqual(p.request(request, half_close=True), expected)
            with p.connect() as c:  # leaves mid-answer
                c.sendall(get("/library/tune.mp3"))
                c.recv(100)
            # Once the player has let go of the leaver (it may still be answering it when the 257
            # arrive at once, and an answering connection is never closed to make room).
            self.assertTrue(wait_for(lambda: sockets(p.proc.pid) <= 1, 30), "the leaver is still held")
            waiting = [p.connect() for _ in range(257)]  # the oldest is closed
            waiting[0].settimeout(30)
            self.assertEqual(waiting[0].recv(1), b"")
            waiting[0].close()
            for c in waiting[1:]:
                c.sendall(get("/skins/nope"))
                self.assertEqual(read_all(c), NOT_FOUND)
                c.close()
            self.assertEqual(p.request(get("/")), page_ok())
            p.proc.send_signal(signal.SIGTERM)
            p.proc.wait(60)
        finally:
            p.stop()
        with open(log) as f:
            report = f.read()
        self.assertIn("ERROR SUMMARY:", report)
        self.assertRegex(report, r"ERROR SUMMARY: 0 errors", report)
        lost = re.search(r"definitely lost: ([\d,]+) bytes", report)
        self.assertTrue(lost is None or lost.group(1) == "0", report)


if __name__ == "__main__":
    unittest.main()
