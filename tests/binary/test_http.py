"""The three response shapes and the search paths, on a real loopback socket."""
import os
import shutil
import tempfile
import unittest

import socket
import time

from lagoon import NOT_FOUND, PAGE, PHOTO, Player, get, moved, ok, partial, read_all, unsatisfiable


class Responses(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.p = Player()

    @classmethod
    def tearDownClass(cls):
        cls.p.stop()

    def test_page_and_embedded_photo(self):
        page = ok("text/html; charset=utf-8", PAGE)
        for request in [get("/"), get("/?demo&theme=nord&skin=vinyl-05"), b"DELETE / HTTP/1.1\r\n\r\n",
                        b"BREW /Skins/vinyl-05.jpg HTTP/1.1\r\n\r\n", b"GET\r\n/skins\r\n\r\n"]:
            with self.subTest(request=request):
                self.assertEqual(self.p.request(request), page)
        self.assertEqual(self.p.request(b"", half_close=True), page)  # a client that closes without a word
        self.assertEqual(self.p.request(get("/skins/vinyl-05")), ok("image/jpeg", PHOTO))

    def test_not_found_and_redirects(self):
        cases = {
            "/skins/wood-03.jpg?v=2": moved("/skins/wood-03.jpg"),
            "/skins/wood-03?v=2": NOT_FOUND,
            "/skins/Wood-03.jpg": NOT_FOUND,
            "/library/x.mp3?t=30": moved("/library/x.mp3"),
            "/library/x%20y.mp3": NOT_FOUND,
            "/library/sub/x.mp3": NOT_FOUND,
        }
        for target, expected in cases.items():
            with self.subTest(target=target):
                self.assertEqual(self.p.request(get(target)), expected)

    def test_a_range_request_gets_its_slice(self):
        self.p.put("run/library/whole.mp3", b"0123456789" * 1000)
        answer = self.p.request(b"GET /library/whole.mp3 HTTP/1.1\r\nRange: bytes=100-199\r\nConnection: keep-alive\r\n\r\n")
        self.assertEqual(answer, partial("audio/mpeg", b"0123456789" * 1000, 100, 199))


def ranged(target, value):
    return b"GET " + target.encode() + b" HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: " + value.encode() + b"\r\n\r\n"


class Ranges(unittest.TestCase):
    """Byte ranges of real files and of the embedded photo."""

    @classmethod
    def setUpClass(cls):
        cls.p = Player()
        cls.track = bytes(range(256)) * 400  # 102,400 bytes
        cls.p.put("run/library/t.mp3", cls.track)
        cls.p.put("run/library/one.mp3", b"x")
        cls.p.put("run/library/empty.mp3", b"")
        cls.p.put("run/skins/wood-03.jpg", b"wood grain")
        with open(cls.p.put("run/library/big.mp3"), "wb") as f:  # sparse, but for a few bytes near the end
            f.truncate(60 << 20)
            f.seek((60 << 20) - 1000)
            f.write(b"the end of a long track")

    @classmethod
    def tearDownClass(cls):
        cls.p.stop()

    def test_table(self):
        t, mp3 = self.track, "audio/mpeg"
        n = len(t)
        cases = [
            ("/library/t.mp3", "bytes=0-0", partial(mp3, t, 0, 0)),
            ("/library/t.mp3", "bytes=1000-1999", partial(mp3, t, 1000, 1999)),
            ("/library/t.mp3", "bytes=%d-" % (n - 1), partial(mp3, t, n - 1, n - 1)),
            ("/library/t.mp3", "bytes=50000-999999999", partial(mp3, t, 50000, n - 1)),
            ("/library/t.mp3", "bytes=-100", partial(mp3, t, n - 100, n - 1)),
            ("/library/t.mp3", "bytes=-999999", partial(mp3, t, 0, n - 1)),
            ("/library/t.mp3?t=3", "Bytes=7-8", partial(mp3, t, 7, 8)),
            ("/library/t.mp3", "bytes=%d-" % n, unsatisfiable(n)),
            ("/library/t.mp3", "bytes=-0", unsatisfiable(n)),
            ("/library/t.mp3", "bytes=99999999999999999999-", unsatisfiable(n)),  # beyond 64 bits: past the end
            ("/library/one.mp3", "bytes=0-", partial(mp3, b"x", 0, 0)),
            ("/library/empty.mp3", "bytes=0-", unsatisfiable(0)),
            ("/library/empty.mp3", "bytes=-1", unsatisfiable(0)),
            ("/skins/wood-03.jpg", "bytes=5-", partial("image/jpeg", b"wood grain", 5, 9)),
            ("/skins/vinyl-05.jpg", "bytes=0-99", partial("image/jpeg", PHOTO, 0, 99)),
            ("/skins/vinyl-05", "bytes=-1", partial("image/jpeg", PHOTO, len(PHOTO) - 1, len(PHOTO) - 1)),
            # Ignored: the whole answer with 200.
            ("/library/t.mp3", "bytes=5-4", ok(mp3, t)),
            ("/library/t.mp3", "bytes=0-1,3-4", ok(mp3, t)),
            ("/library/t.mp3", "bytes=1 -2", ok(mp3, t)),
            ("/library/t.mp3", "lines=1-2", ok(mp3, t)),
            ("/", "bytes=0-10", ok("text/html; charset=utf-8", PAGE)),
            ("/library/nowhere.mp3", "bytes=0-10", moved("/library/nowhere.mp3")),
        ]
        for target, value, expected in cases:
            with self.subTest(target=target, range=value):
                self.assertEqual(self.p.request(ranged(target, value)), expected)

    def test_a_slice_near_the_end_of_a_60_mb_file_comes_by_itself_and_quickly(self):
        first = (60 << 20) - 1000
        start = time.monotonic()
        with self.p.connect() as c:
            # A small receive buffer: were the whole file sent, it would not arrive in time.
            c.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 64 * 1024)
            c.sendall(ranged("/library/big.mp3", "bytes=%d-%d" % (first, first + 22)))
            answer = read_all(c)
        self.assertLess(time.monotonic() - start, 2)
        self.assertTrue(answer.endswith(b"\r\n\r\nthe end of a long track"), answer[-200:])
        self.assertIn(b"Content-Range: bytes %d-%d/%d\r\n" % (first, first + 22, 60 << 20), answer)


class SearchPath(unittest.TestCase):
    def test_folders_in_order(self):
        # The same name in every folder of the track search path, each with its own contents: the
        # earliest folder wins, and removing it reveals the next.
        base = tempfile.mkdtemp(prefix="lagoon-env-")
        with Player(env={"MP3_LIBRARY_DIR": os.path.join(base, "env")}) as p:
            layers = [os.path.join(base, "env"), os.path.join(p.cwd, "library"), os.path.join(p.folder, "library")]
            for i, folder in enumerate(layers):
                os.makedirs(folder)
                with open(os.path.join(folder, "song.mp3"), "wb") as f:
                    f.write(b"layer %d" % i)
            for i, folder in enumerate(layers):
                self.assertEqual(p.request(get("/library/song.mp3")), ok("audio/mpeg", b"layer %d" % i))
                os.remove(os.path.join(folder, "song.mp3"))
            self.assertEqual(p.request(get("/library/song.mp3")), moved("/library/song.mp3"))
        shutil.rmtree(base)

    def test_skin_folders_and_the_embedded_default(self):
        with Player(env={"MP3_SKINS_DIR": ""}) as p:
            p.put("run/skins/vinyl-05.jpg", b"not served: the default is embedded")
            p.put("skins/brick-02.jpg", b"from ../skins")
            self.assertEqual(p.request(get("/skins/vinyl-05.jpg")), ok("image/jpeg", PHOTO))
            self.assertEqual(p.request(get("/skins/brick-02.jpg")), ok("image/jpeg", b"from ../skins"))
            p.put("run/skins/brick-02.jpg")  # an empty file in the earlier folder
            self.assertEqual(p.request(get("/skins/brick-02.jpg")), ok("image/jpeg", b""))

    def test_a_folder_named_like_a_track_is_not_a_track(self):
        with Player() as p:
            os.makedirs(os.path.join(p.cwd, "library", "x.mp3"))
            p.put("library/x.mp3", b"the real file")
            self.assertEqual(p.request(get("/library/x.mp3")), ok("audio/mpeg", b"the real file"))
            os.makedirs(os.path.join(p.cwd, "library", "y.mp3"))
            self.assertEqual(p.request(get("/library/y.mp3")), moved("/library/y.mp3"))

    def test_a_file_of_two_gib_gets_no_answer(self):
        # A sparse file: its size, not its contents, is what the server refuses.
        with Player() as p:
            with open(p.put("run/library/huge.mp3"), "wb") as f:
                f.truncate(2 << 30)
            p.put("library/huge.mp3", b"a later folder is not tried")
            self.assertEqual(p.request(get("/library/huge.mp3")), b"")
            self.assertEqual(p.request(get("/")), ok("text/html; charset=utf-8", PAGE))


if __name__ == "__main__":
    unittest.main()
