"""The three response shapes and the search paths, on a real loopback socket."""
import os
import shutil
import tempfile
import unittest

import socket
import time

from lagoon import (NOT_FOUND, PHOTO, Player, file_etag, file_fields, file_ok, get, moved, not_modified, ok, page_ok,
                    partial, read_all, unsatisfiable)


class Responses(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.p = Player()
        cls.addClassCleanup(cls.p.stop)

    def test_page_and_embedded_photo(self):
        page = page_ok()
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
        path = self.p.put("run/library/whole.mp3", b"0123456789" * 1000)
        answer = self.p.request(b"GET /library/whole.mp3 HTTP/1.1\r\nRange: bytes=100-199\r\nConnection: keep-alive\r\n\r\n")
        self.assertEqual(answer, partial("audio/mpeg", b"0123456789" * 1000, 100, 199, file_fields(path)))


def ranged(target, value):
    return b"GET " + target.encode() + b" HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: " + value.encode() + b"\r\n\r\n"


class Ranges(unittest.TestCase):
    """Byte ranges of real files and of the embedded photo."""

    @classmethod
    def setUpClass(cls):
        cls.p = Player()
        cls.addClassCleanup(cls.p.stop)
        cls.track = bytes(range(256)) * 400  # 102,400 bytes
        cls.p.put("run/library/t.mp3", cls.track)
        cls.p.put("run/library/one.mp3", b"x")
        cls.p.put("run/library/empty.mp3", b"")
        cls.p.put("run/skins/wood-03.jpg", b"wood grain")
        with open(cls.p.put("run/library/big.mp3"), "wb") as f:  # sparse, but for a few bytes near the end
            f.truncate(60 << 20)
            f.seek((60 << 20) - 1000)
            f.write(b"the end of a long track")

    def test_table(self):
        t, mp3 = self.track, "audio/mpeg"
        n = len(t)
        ft, fone, fwood = (file_fields(self.p.path(f)) for f in ("run/library/t.mp3", "run/library/one.mp3",
                                                                  "run/skins/wood-03.jpg"))
        cases = [
            ("/library/t.mp3", "bytes=0-0", partial(mp3, t, 0, 0, ft)),
            ("/library/t.mp3", "bytes=1000-1999", partial(mp3, t, 1000, 1999, ft)),
            ("/library/t.mp3", "bytes=%d-" % (n - 1), partial(mp3, t, n - 1, n - 1, ft)),
            ("/library/t.mp3", "bytes=50000-999999999", partial(mp3, t, 50000, n - 1, ft)),
            ("/library/t.mp3", "bytes=-100", partial(mp3, t, n - 100, n - 1, ft)),
            ("/library/t.mp3", "bytes=-999999", partial(mp3, t, 0, n - 1, ft)),
            ("/library/t.mp3?t=3", "Bytes=7-8", partial(mp3, t, 7, 8, ft)),
            ("/library/t.mp3", "bytes=%d-" % n, unsatisfiable(n)),
            ("/library/t.mp3", "bytes=-0", unsatisfiable(n)),
            ("/library/t.mp3", "bytes=99999999999999999999-", unsatisfiable(n)),  # beyond 64 bits: past the end
            ("/library/one.mp3", "bytes=0-", partial(mp3, b"x", 0, 0, fone)),
            ("/library/empty.mp3", "bytes=0-", unsatisfiable(0)),
            ("/library/empty.mp3", "bytes=-1", unsatisfiable(0)),
            ("/skins/wood-03.jpg", "bytes=5-", partial("image/jpeg", b"wood grain", 5, 9, fwood)),
            ("/skins/vinyl-05.jpg", "bytes=0-99", partial("image/jpeg", PHOTO, 0, 99)),
            ("/skins/vinyl-05", "bytes=-1", partial("image/jpeg", PHOTO, len(PHOTO) - 1, len(PHOTO) - 1)),
            # Ignored: the whole answer with 200.
            ("/library/t.mp3", "bytes=5-4", ok(mp3, t, ft)),
            ("/library/t.mp3", "bytes=0-1,3-4", ok(mp3, t, ft)),
            ("/library/t.mp3", "bytes=1 -2", ok(mp3, t, ft)),
            ("/library/t.mp3", "lines=1-2", ok(mp3, t, ft)),
            ("/", "bytes=0-10", page_ok()),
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


class Conditional(unittest.TestCase):
    """Validators and conditional requests: the page by its build's hash, files by size and time."""

    def test_the_page_is_revalidated_and_304_when_current(self):
        with Player() as p:
            page = p.request(get("/"))
            self.assertEqual(page, page_ok())
            tag = [line for line in page.split(b"\r\n") if line.startswith(b"ETag: ")][0][6:]
            asked = b"GET /?demo HTTP/1.1\r\nIf-None-Match: " + tag + b"\r\n\r\n"
            self.assertEqual(p.request(asked), not_modified(b"ETag: " + tag + b"\r\nCache-Control: no-cache\r\n"))
            self.assertEqual(p.request(b"GET / HTTP/1.1\r\nIf-None-Match: \"an-older-build\"\r\n\r\n"), page_ok())

    def test_files_answer_their_validators(self):
        with Player() as p:
            path = p.put("run/library/t.mp3", b"first version of the track")
            fields = file_fields(path)
            tag = file_etag(path)
            date = [line for line in fields.split(b"\r\n") if line.startswith(b"Last-Modified: ")][0][15:]
            ask = lambda lines: p.request(b"GET /library/t.mp3 HTTP/1.1\r\n" + lines + b"\r\n")
            self.assertEqual(ask(b""), file_ok("audio/mpeg", path))
            self.assertEqual(ask(b"If-None-Match: " + tag + b"\r\n"), not_modified(fields))
            self.assertEqual(ask(b"If-Modified-Since: " + date + b"\r\n"), not_modified(fields))
            self.assertEqual(ask(b"If-Range: " + tag + b"\r\nRange: bytes=0-4\r\n"),
                             partial("audio/mpeg", b"first version of the track", 0, 4, fields))
            self.assertEqual(ask(b"If-Range: " + date + b"\r\nRange: bytes=6-12\r\n"),
                             partial("audio/mpeg", b"first version of the track", 6, 12, fields))
            # The file changes (same size, a later time): a resumed download gets it whole, anew.
            p.put("run/library/t.mp3", b"other version of the track")
            os.utime(path, (1_800_000_000, 1_800_000_000))
            self.assertEqual(ask(b"If-Range: " + tag + b"\r\nRange: bytes=6-\r\n"), file_ok("audio/mpeg", path))
            self.assertEqual(ask(b"If-Range: " + date + b"\r\nRange: bytes=6-\r\n"), file_ok("audio/mpeg", path))
            self.assertEqual(ask(b"If-None-Match: " + tag + b"\r\n"), file_ok("audio/mpeg", path))
            self.assertEqual(ask(b"If-Modified-Since: " + date + b"\r\n"), file_ok("audio/mpeg", path))
            self.assertNotEqual(file_etag(path), tag)

    def test_the_embedded_photo_keeps_its_answer(self):
        with Player() as p:
            for lines in (b"", b"If-None-Match: *\r\n", b"If-Modified-Since: Fri, 31 Dec 9999 23:59:59 GMT\r\n"):
                self.assertEqual(p.request(b"GET /skins/vinyl-05.jpg HTTP/1.1\r\n" + lines + b"\r\n"),
                                 ok("image/jpeg", PHOTO))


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
                self.assertEqual(p.request(get("/library/song.mp3")),
                                 file_ok("audio/mpeg", os.path.join(folder, "song.mp3")))
                os.remove(os.path.join(folder, "song.mp3"))
            self.assertEqual(p.request(get("/library/song.mp3")), moved("/library/song.mp3"))
        shutil.rmtree(base)

    def test_skin_folders_and_the_embedded_default(self):
        with Player(env={"MP3_SKINS_DIR": ""}) as p:
            p.put("run/skins/vinyl-05.jpg", b"not served: the default is embedded")
            p.put("skins/brick-02.jpg", b"from ../skins")
            self.assertEqual(p.request(get("/skins/vinyl-05.jpg")), ok("image/jpeg", PHOTO))
            self.assertEqual(p.request(get("/skins/brick-02.jpg")), file_ok("image/jpeg", p.path("skins/brick-02.jpg")))
            empty = p.put("run/skins/brick-02.jpg")  # an empty file in the earlier folder
            self.assertEqual(p.request(get("/skins/brick-02.jpg")), file_ok("image/jpeg", empty, b""))

    def test_a_folder_named_like_a_track_is_not_a_track(self):
        with Player() as p:
            os.makedirs(os.path.join(p.cwd, "library", "x.mp3"))
            real = p.put("library/x.mp3", b"the real file")
            self.assertEqual(p.request(get("/library/x.mp3")), file_ok("audio/mpeg", real))
            os.makedirs(os.path.join(p.cwd, "library", "y.mp3"))
            self.assertEqual(p.request(get("/library/y.mp3")), moved("/library/y.mp3"))

    def test_a_file_of_2_5_gib_is_served_like_any_other(self):
        # Sparse but for its last bytes: its size, not its contents, is what counts.
        size = 5 << 29
        with Player() as p:
            path = p.put("run/library/huge.mp3")
            with open(path, "wb") as f:
                f.truncate(size - 4)
                f.seek(size - 4)
                f.write(b"last")
            p.put("library/huge.mp3", b"a later folder is not tried")
            fields = file_fields(path)

            def head(status, length, more=b""):
                return (b"HTTP/1.1 " + status + b"\r\nContent-Type: audio/mpeg\r\nContent-Length: %d\r\n" % length
                        + more + fields + b"Connection: close\r\n\r\n")

            self.assertEqual(p.request(ranged("/library/huge.mp3", "bytes=-1")),
                             head(b"206 Partial Content", 1, b"Content-Range: bytes %d-%d/%d\r\n" % (size - 1, size - 1, size))
                             + b"t")
            self.assertEqual(p.request(ranged("/library/huge.mp3", "bytes=%d-" % (size - 4))),
                             head(b"206 Partial Content", 4, b"Content-Range: bytes %d-%d/%d\r\n" % (size - 4, size - 1, size))
                             + b"last")
            self.assertEqual(p.request(b"HEAD /library/huge.mp3 HTTP/1.1\r\n\r\n"), head(b"200 OK", size))
            self.assertEqual(p.request(get("/")), page_ok())


if __name__ == "__main__":
    unittest.main()
