"""A file the player has is never sent to the mirror: out of descriptors it makes room by closing
connections that only wait, and a file that is there but may not be read gets 403."""
import os
import sys
import time
import unittest

from lagoon import PHOTO, Player, file_ok, get, ok, page_ok

FORBIDDEN = b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
LOW = ["/bin/sh", "-c", 'ulimit -n 64 && exec "$@"', "sh"]  # room for about 60 connections


def warm_up(p):
    """A file answer while descriptors are left. The sanitizer build checks a call's object the
    first time with a pipe of its own, which it could not open out of descriptors."""
    p.request(get("/library/t.mp3"))


class OutOfDescriptors(unittest.TestCase):
    def test_files_on_disk_are_served_while_silent_connections_hold_the_descriptors(self):
        with Player(prefix=LOW) as p:
            track = p.put("run/library/t.mp3", b"a track on disk" * 1000)
            skin = p.put("run/skins/wood-03.jpg", b"a skin on disk")
            warm_up(p)
            silent = [p.connect() for _ in range(61)]  # more than the descriptors left
            try:
                time.sleep(0.3)  # accepted, as far as the descriptors go
                for i in range(20):
                    with self.subTest(i=i):
                        self.assertEqual(p.request(get("/library/t.mp3")), file_ok("audio/mpeg", track))
                        self.assertEqual(p.request(get("/skins/wood-03.jpg")), file_ok("image/jpeg", skin))
                        self.assertEqual(p.request(get("/skins/vinyl-05.jpg")), ok("image/jpeg", PHOTO))
            finally:
                for s in silent:
                    s.close()

    def test_a_track_does_not_wait_behind_200_silent_connections(self):
        with Player(prefix=LOW) as p:
            track = p.put("run/library/t.mp3", b"a track on disk")
            warm_up(p)
            silent = [p.connect() for _ in range(200)]  # most of them wait in the backlog
            try:
                time.sleep(0.3)
                start = time.monotonic()
                self.assertEqual(p.request(get("/library/t.mp3")), file_ok("audio/mpeg", track))
                self.assertLess(time.monotonic() - start, 2)
                self.assertEqual(p.request(get("/")), page_ok())
            finally:
                for s in silent:
                    s.close()


class Permissions(unittest.TestCase):
    def test_a_file_that_may_not_be_read_gets_403(self):
        # Root reads whatever the mode says, so as root the player runs as nobody.
        prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] if os.geteuid() == 0 else []
        if prefix and not os.path.exists("/usr/bin/setpriv"):
            self.skipTest("setpriv (util-linux) is needed to drop privileges")
        with Player(prefix=prefix) as p:
            locked = p.put("run/library/locked.mp3", b"not for others")
            os.chmod(locked, 0)
            skin = p.put("run/skins/rust-02.jpg", b"not for others either")
            os.chmod(skin, 0)
            p.put("library/locked.mp3", b"a later folder is not tried")
            readable = p.put("run/library/open.mp3", b"for everyone")
            for folder in ("run", "run/library", "run/skins"):
                os.chmod(p.path(folder), 0o755)
            self.assertEqual(p.request(get("/library/locked.mp3")), FORBIDDEN)
            self.assertEqual(p.request(get("/skins/rust-02.jpg")), FORBIDDEN)
            self.assertEqual(p.request(b"HEAD /library/locked.mp3 HTTP/1.1\r\n\r\n"), FORBIDDEN)
            self.assertEqual(p.request(get("/library/open.mp3")), file_ok("audio/mpeg", readable))


if __name__ == "__main__":
    unittest.main()
