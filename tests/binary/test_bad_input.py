"""Hostile and malformed input: each case gets exactly the answer (or message) that the rules give,
whole, and the player goes on serving."""
import os
import random
import shutil
import tempfile
import unittest

from lagoon import NOT_FOUND, THEMES, Player, file_validators_dropped, get, moved, ok, page_ok, read_all, run

PAGE_OK = page_ok()
TOO_LARGE = b"HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
HEAD_MAX = 16 * 1024
TRACK = b"a track from library"
LONGEST = "t" * 251 + ".mp3"  # 255 bytes, the longest track name and the longest file name
LONGEST_BODY = b"the track with the longest name"


def padded(start, length):
    """A request target of exactly length bytes that begins with start."""
    assert len(start) <= length
    return start + "x" * (length - len(start))


def random_bytes(seed, n, nul=True):
    rng = random.Random(seed)
    data = bytes(rng.randrange(256) for _ in range(n))
    return data if nul else data.replace(b"\0", b"\1")


def head_ends(request):
    """Whether the head (up to the first empty line) ends within the 16 KiB the server gathers."""
    ends = [i for i in (request.find(b"\n\n"), request.find(b"\n\r\n")) if i >= 0]
    return bool(ends) and min(ends) + (2 if request[min(ends) + 1:min(ends) + 2] == b"\n" else 3) <= HEAD_MAX


def route(request):
    """The target as the server scans it: the second white-space separated word before any NUL byte,
    at most 511 bytes of it."""
    words = request.split(b"\0", 1)[0].split()
    return words[1][:511] if len(words) > 1 else b""


class Requests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.p = Player()
        cls.addClassCleanup(cls.p.stop)
        cls.p.put("run/library/a.mp3", TRACK)
        cls.p.put("run/library/" + LONGEST, LONGEST_BODY)

    def test_table(self):
        long_name = "/library/" + "t" * 251 + ".mp3"
        rubbish = [random_bytes(seed, n) for seed, n in ((1, 300), (2, 4095), (3, 4096), (4, 100_000))]
        rubbish += [random_bytes(5, 20_000, nul=False)]
        cases = [
            # NUL bytes: the request ends at the first one.
            ("NUL after the target", b"GET /library/a.mp3\0/skins/wood-03.jpg HTTP/1.1\r\n\r\n", ok("audio/mpeg", TRACK)),
            ("NUL inside the target", b"GET /libr\0ary/a.mp3 HTTP/1.1\r\n\r\n", PAGE_OK),
            ("NUL first", b"\0GET /library/a.mp3 HTTP/1.1\r\n\r\n", PAGE_OK),
            ("only NUL bytes", b"\0" * 5000, PAGE_OK),
            # A head that does not end within 16 KiB.
            ("64 KB, no white space", b"A" * 65536, TOO_LARGE),
            ("64 KB target", b"GET /library/" + b"a" * 65536, TOO_LARGE),
            ("64 KB page target", b"GET /" + b"a" * 65536, TOO_LARGE),
            ("64 KB after a track", b"GET /library/a.mp3?" + b"a" * 65536, TOO_LARGE),
            ("16 KiB target, then the end", b"GET /library/" + b"a" * (HEAD_MAX - 16) + b" \n\n", NOT_FOUND),
            # Targets of 511 and 512 bytes: routed on the first 511, names cut to their own bounds.
            ("511-byte page target", get(padded("/", 511)), PAGE_OK),
            ("512-byte page target", get(padded("/", 512)), PAGE_OK),
            ("511-byte skin target", get(padded("/skins/wood-03.jpg", 511)), moved("/skins/wood-03.jpg")),
            ("512-byte skin target", get(padded("/skins/wood-03.jpg", 512)), moved("/skins/wood-03.jpg")),
            ("511-byte track target", get(padded(long_name, 511)), ok("audio/mpeg", LONGEST_BODY)),
            ("512-byte track target", get(padded(long_name, 512)), ok("audio/mpeg", LONGEST_BODY)),
            ("511-byte query", get(padded("/library/a.mp3?", 511)), ok("audio/mpeg", TRACK)),
            # Track names of 255 and 256 bytes.
            ("255-byte name", get("/library/" + LONGEST), ok("audio/mpeg", LONGEST_BODY)),
            ("256-byte name, cut to the 255-byte one", get("/library/" + LONGEST + "x"), ok("audio/mpeg", LONGEST_BODY)),
            ("256-byte name, cut inside .mp3", get("/library/" + "t" * 252 + ".mp3"), NOT_FOUND),
            ("255-byte name, nowhere", get("/library/" + "u" * 251 + ".mp3"), moved("/library/" + "u" * 251 + ".mp3")),
        ]
        for i, data in enumerate(rubbish):
            target = route(data)
            # These seeds give targets outside both prefixes; a new seed must keep it that way.
            self.assertFalse(target.startswith(b"/skins/") or target.startswith(b"/library/"))
            long_head = len(data) >= HEAD_MAX and not head_ends(data)
            cases.append(("random binary %d (%d bytes)" % (i, len(data)), data, TOO_LARGE if long_head else PAGE_OK))
        for name, request, expected in cases:
            with self.subTest(name):
                # The end of the stream ends a head that has no empty line: what came is answered.
                self.assertEqual(file_validators_dropped(self.p.request(request, half_close=True)), expected)
        self.assertIsNone(self.p.proc.poll())


class NotFiles(unittest.TestCase):
    def test_paths_that_are_no_regular_file_are_passed_over(self):
        # A named pipe would block the open until a writer came, and with it every other client.
        with Player() as p:
            library = os.path.join(p.cwd, "library")
            skins = os.path.join(p.cwd, "skins")
            os.makedirs(library)
            os.makedirs(skins)
            os.mkfifo(os.path.join(library, "pipe.mp3"))
            os.mkfifo(os.path.join(skins, "wood-03.jpg"))
            os.symlink("/dev/null", os.path.join(library, "null.mp3"))
            os.makedirs(os.path.join(library, "folder.mp3"))
            p.put("library/pipe.mp3", b"pipe.mp3 from ../library")
            p.put("skins/wood-03.jpg", b"wood-03 from ../skins")
            cases = [
                ("/library/pipe.mp3", ok("audio/mpeg", b"pipe.mp3 from ../library")),
                ("/skins/wood-03.jpg", ok("image/jpeg", b"wood-03 from ../skins")),
                ("/library/null.mp3", moved("/library/null.mp3")),
                ("/library/folder.mp3", moved("/library/folder.mp3")),
                ("/", PAGE_OK),
            ]
            for target, expected in cases:
                with self.subTest(target):
                    with p.connect() as c:
                        c.settimeout(5)
                        c.sendall(get(target))
                        self.assertEqual(file_validators_dropped(read_all(c)), expected)


class LongFolders(unittest.TestCase):
    """Folders of 2,000 bytes in the environment: the file path is cut at 1,023 bytes."""

    def test_table(self):
        # A deep real folder, so that the first 1,023 bytes of a 2,000-byte value can name a file,
        # a folder or nothing.
        base = tempfile.mkdtemp(prefix="lagoon-deep-")
        self.addCleanup(shutil.rmtree, base, ignore_errors=True)
        deep = os.path.join(base, *["d" * 100] * 8)
        os.makedirs(deep)
        cut = 1023 - len(deep) - 1

        def value(last):
            return (os.path.join(deep, last * cut) + "/" + "z" * 2000)[:2000]

        file_at_cut, folder_at_cut, nothing_at_cut = value("f"), value("g"), value("h")
        with open(file_at_cut[:1023], "wb") as f:
            f.write(b"the file the cut path names")
        os.makedirs(folder_at_cut[:1023])
        for v in (file_at_cut, folder_at_cut, nothing_at_cut):
            self.assertEqual(len(v), 2000)
        cases = [
            ("MP3_LIBRARY_DIR", file_at_cut, "/library/a.mp3", ok("audio/mpeg", b"the file the cut path names")),
            ("MP3_LIBRARY_DIR", folder_at_cut, "/library/a.mp3", ok("audio/mpeg", TRACK)),
            ("MP3_LIBRARY_DIR", nothing_at_cut, "/library/a.mp3", ok("audio/mpeg", TRACK)),
            ("MP3_LIBRARY_DIR", nothing_at_cut, "/library/b.mp3", moved("/library/b.mp3")),
            ("MP3_SKINS_DIR", file_at_cut, "/skins/wood-03.jpg", ok("image/jpeg", b"the file the cut path names")),
            ("MP3_SKINS_DIR", folder_at_cut, "/skins/wood-03.jpg", ok("image/jpeg", b"wood-03 from skins")),
            ("MP3_SKINS_DIR", nothing_at_cut, "/skins/rust-01.jpg", moved("/skins/rust-01.jpg")),
        ]
        for var, folder, target, expected in cases:
            with self.subTest(var=var, target=target, at_cut=folder[1000:1030]):
                with Player(env={var: folder}) as p:
                    p.put("run/library/a.mp3", TRACK)
                    p.put("run/skins/wood-03.jpg", b"wood-03 from skins")
                    self.assertEqual(file_validators_dropped(p.request(get(target))), expected)
                    self.assertEqual(p.request(get("/")), PAGE_OK)


class LongValues(unittest.TestCase):
    def test_theme_skin_and_port_of_100000_bytes(self):
        huge = "a" * 100_000
        digits = "9" * 100_000
        skins_line = run("--skin")[0]
        cases = [
            (["--theme", huge], "invalid theme %s\nThemes (20): %s\n" % (huge, THEMES)),
            (["--theme=" + huge], "invalid theme %s\nThemes (20): %s\n" % (huge, THEMES)),
            (["--skin", huge], "invalid skin %s\nSkins (100): %s" % (huge, skins_line)),
            (["--skin=" + huge], "invalid skin %s\nSkins (100): %s" % (huge, skins_line)),
            (["--port", digits], "invalid port %s\n" % digits),
            (["--port", "-" + digits], "invalid port -%s\n" % digits),
        ]
        for args, err in cases:
            with self.subTest(args=[a[:20] for a in args]):
                self.assertEqual(run(*args), ("", err, 2))


if __name__ == "__main__":
    unittest.main()
