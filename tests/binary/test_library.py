"""The music library on a real loopback socket: which files a scan of made folders finds, the index
and its ids across rescans and restarts, /music/ with its ranges, and the key that keeps everyone
but the user's own page out."""
import json
import os
import re
import shutil
import socket
import stat
import subprocess
import tempfile
import time
import unittest

from lagoon import NOT_FOUND, Player, file_fields, file_ok, free_port, page_ok, partial, unsatisfiable, wait_for

FORBIDDEN = b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
MISDIRECTED = b"HTTP/1.1 421 Misdirected Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
ID = re.compile(r"^[0-9a-f]{16}$")


def write(path, data=b"x"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    return path


class Home:
    """A scratch home folder of the player's own: its configuration and (by default) its music."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="lagoon-home-")
        self.config = os.path.join(self.path, ".config")
        self.env = {"HOME": self.path, "XDG_CONFIG_HOME": self.config, "XDG_MUSIC_DIR": "", "LAGOON_XDG_MUSIC": ""}

    def key_file(self):
        return os.path.join(self.config, "lagoon-07-dub", "key")

    def start(self, *args, env=None):
        return LibraryPlayer(*args, env={**self.env, **(env or {})})

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


class LibraryPlayer(Player):
    def __init__(self, *args, env=None):
        port = free_port()
        super().__init__("--port", str(port), *args, env=env, port=port)
        m = re.search(r"&key=([0-9a-f]{32}) ", self.start_line)
        self.key = m.group(1) if m else None

    def ask(self, method, target, host=None, cookie=None, extra=b""):
        host = host if host is not None else "127.0.0.1:%d" % self.port
        head = method.encode() + b" " + target.encode() + b" HTTP/1.1\r\n"
        if host:
            head += b"Host: " + host.encode() + b"\r\n"
        if cookie:
            head += b"Cookie: " + cookie.encode() + b"\r\n"
        return self.request(head + extra + b"\r\n")

    def get(self, target, **kw):
        return self.ask("GET", target, cookie=kw.pop("cookie", "lagoon-key=%s" % self.key), **kw)

    def index(self):
        answer = self.get("/api/library")
        head, _, body = answer.partition(b"\r\n\r\n")
        assert head.startswith(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"), head
        return json.loads(body.decode("utf-8"))

    def rescan(self):
        before = time.monotonic()
        self.assertion = self.ask("POST", "/api/library/rescan", cookie="lagoon-key=%s" % self.key,
                                  extra=b"Content-Length: 0\r\n")
        assert wait_for(lambda: not self.index()["scanning"], seconds=20), "the rescan did not end"
        return time.monotonic() - before

    def paths(self):
        return sorted(t["path"] for t in self.index()["tracks"])


class Scan(unittest.TestCase):
    """One made library with every kind of entry a folder may hold."""

    @classmethod
    def setUpClass(cls):
        cls.home = Home()
        cls.outside = tempfile.mkdtemp(prefix="lagoon-outside-")
        write(os.path.join(cls.outside, "o.mp3"))
        m = cls.music = os.path.join(cls.home.path, "Music")
        os.makedirs(m)
        names = ["Artist/Album/01 Song.mp3", "Artist/Album/02.FLAC", "a.m4a", "a.aac", "a.ogg", "a.oga", "a.opus",
                 "a.wav", "a.webm", "with space %25 # ? + &.mp3", "Ñandú 夜の歌 Мелодия.ogg", "deep/er/and/deeper/x.mp3"]
        for n in names:
            write(os.path.join(m, n), n.encode())
        for n in ["notes.txt", "a.mp3.txt", "mp3", ".hidden.mp3", ".cache/in.mp3", "Artist/.old/x.mp3"]:
            write(os.path.join(m, n))
        os.mkfifo(os.path.join(m, "fifo.mp3"))
        cls.sock = socket.socket(socket.AF_UNIX)
        cls.sock.bind(os.path.join(m, "sock.mp3"))
        try:
            os.mknod(os.path.join(m, "device.mp3"), stat.S_IFCHR | 0o600, os.makedev(1, 3))
        except OSError:
            pass  # not allowed here: the FIFO and the socket stand for what is not a file
        os.symlink("Artist/Album/01 Song.mp3", os.path.join(m, "inside.mp3"))
        os.symlink(os.path.join(cls.outside, "o.mp3"), os.path.join(m, "outside.mp3"))
        os.symlink(cls.outside, os.path.join(m, "outdir"))
        os.symlink("..", os.path.join(m, "Artist", "up"))  # a loop back to the top
        os.symlink("l2", os.path.join(m, "l1.mp3"))
        os.symlink("l1.mp3", os.path.join(m, "l2"))
        os.symlink("nothing.mp3", os.path.join(m, "dangling.mp3"))
        with open(os.path.join(m.encode(), b"\xffbad\xfe.mp3"), "wb") as f:
            f.write(b"raw name")
        cls.tracks = sorted(names + ["inside.mp3", "\ufffdbad\ufffd.mp3"])
        cls.p = cls.home.start()

    @classmethod
    def tearDownClass(cls):
        cls.p.stop()
        cls.sock.close()
        cls.home.remove()
        shutil.rmtree(cls.outside, ignore_errors=True)

    def test_the_default_folder_is_served_with_a_key(self):
        self.assertIsNotNone(self.p.key, self.p.start_line)
        self.assertEqual(self.p.start_line, "lagoon-07-dub playing at http://127.0.0.1:%d/?demo&key=%s (Ctrl-C to stop)\n"
                         % (self.p.port, self.p.key))
        self.assertTrue(wait_for(lambda: os.path.exists(self.p.opened) and open(self.p.opened).read().endswith("\n")))
        self.assertEqual(open(self.p.opened).read(), "http://127.0.0.1:%d/?demo&key=%s\n" % (self.p.port, self.p.key))

    def test_the_index_lists_exactly_the_audio_files(self):
        self.assertTrue(wait_for(lambda: not self.p.index()["scanning"]))
        index = self.p.index()
        self.assertEqual((index["version"], index["folders"]), (1, [os.path.realpath(self.music)]))
        self.assertEqual(sorted(t["path"] for t in index["tracks"]), self.tracks)
        for t in index["tracks"]:
            self.assertRegex(t["id"], ID)
            self.assertEqual(t["folder"], 0)
            if "\ufffd" not in t["path"]:
                st = os.stat(os.path.join(self.music, t["path"]))
                self.assertEqual((t["size"], t["mtime"]), (st.st_size, int(st.st_mtime)), t["path"])
        self.assertEqual(len({t["id"] for t in index["tracks"]}), len(self.tracks))

    def test_each_track_serves_its_bytes_with_its_type(self):
        types = {".mp3": "audio/mpeg", ".m4a": "audio/mp4", ".aac": "audio/aac", ".ogg": "audio/ogg",
                 ".oga": "audio/ogg", ".opus": "audio/ogg", ".flac": "audio/flac", ".FLAC": "audio/flac",
                 ".wav": "audio/wav", ".webm": "audio/webm"}
        self.assertTrue(wait_for(lambda: not self.p.index()["scanning"]))
        for t in self.p.index()["tracks"]:
            with self.subTest(path=t["path"]):
                ext = os.path.splitext(t["path"])[1]
                if t["path"].startswith("\ufffd"):
                    path = os.path.join(self.music.encode(), b"\xffbad\xfe.mp3")  # listed with a replacement
                else:
                    path = os.path.join(self.music, t["path"])
                self.assertEqual(self.p.get("/music/" + t["id"]), file_ok(types[ext], path))


class Serving(unittest.TestCase):
    """/music/ and the rescan, on a small library of its own."""

    def setUp(self):
        self.home = Home()
        self.music = os.path.join(self.home.path, "m")
        self.track = bytes(range(256)) * 400
        write(os.path.join(self.music, "A/t.mp3"), self.track)
        write(os.path.join(self.music, "A/b.ogg"), b"ogg")
        write(os.path.join(self.music, "A/Cover.JPG"), b"jpeg picture")
        write(os.path.join(self.music, "A/front.png"), b"png picture")
        write(os.path.join(self.music, "B/folder.png"), b"png")
        write(os.path.join(self.music, "empty.mp3"), b"")
        self.p = self.home.start("--music", self.music)
        self.assertTrue(wait_for(lambda: not self.p.index()["scanning"]))
        self.ids = {t["path"]: t["id"] for t in self.p.index()["tracks"]}

    def tearDown(self):
        self.p.stop()
        self.home.remove()

    def test_ranges_as_for_the_shipped_tracks(self):
        t, mp3, n = self.track, "audio/mpeg", len(self.track)
        target = "/music/" + self.ids["A/t.mp3"]
        fields = file_fields(os.path.join(self.music, "A/t.mp3"))
        whole = file_ok(mp3, os.path.join(self.music, "A/t.mp3"))
        cases = [
            ("bytes=0-0", partial(mp3, t, 0, 0, fields)),
            ("bytes=1000-1999", partial(mp3, t, 1000, 1999, fields)),
            ("bytes=%d-" % (n - 1), partial(mp3, t, n - 1, n - 1, fields)),
            ("bytes=50000-999999999", partial(mp3, t, 50000, n - 1, fields)),
            ("bytes=-100", partial(mp3, t, n - 100, n - 1, fields)),
            ("bytes=-999999", partial(mp3, t, 0, n - 1, fields)),
            ("Bytes=7-8", partial(mp3, t, 7, 8, fields)),
            ("bytes=%d-" % n, unsatisfiable(n)),
            ("bytes=-0", unsatisfiable(n)),
            ("bytes=5-4", whole),
            ("bytes=0-1,3-4", whole),
            ("lines=1-2", whole),
        ]
        for value, expected in cases:
            with self.subTest(range=value):
                self.assertEqual(self.p.get(target, extra=b"Range: " + value.encode() + b"\r\n"), expected)
        self.assertEqual(self.p.get(target + "?t=3", extra=b"Range: bytes=7-8\r\n"), partial(mp3, t, 7, 8, fields))
        self.assertEqual(self.p.get("/music/" + self.ids["empty.mp3"], extra=b"Range: bytes=0-\r\n"),
                         unsatisfiable(0))
        self.assertEqual(self.p.get("/music/" + self.ids["empty.mp3"]), file_ok(mp3, os.path.join(self.music, "empty.mp3")))

    def test_covers_are_listed_per_folder_and_served(self):
        covers = {c["dir"]: c for c in self.p.index()["covers"]}
        self.assertEqual(sorted(covers), ["A", "B"])
        self.assertEqual((covers["A"]["path"], covers["B"]["path"]), ("A/Cover.JPG", "B/folder.png"))
        self.assertEqual(self.p.get("/music/" + covers["A"]["id"]), file_ok("image/jpeg", os.path.join(self.music, "A/Cover.JPG")))
        self.assertEqual(self.p.get("/music/" + covers["B"]["id"]), file_ok("image/png", os.path.join(self.music, "B/folder.png")))

    def test_unknown_ids_and_vanished_files_are_404(self):
        os.remove(os.path.join(self.music, "A/b.ogg"))
        gone = self.ids["A/b.ogg"]
        for target in ["/music/" + gone, "/music/0000000000000000", "/music/" + gone + "?t=1", "/api/nothing"]:
            with self.subTest(target=target):
                self.assertEqual(self.p.get(target), NOT_FOUND)
        # What is no id is a page path, as every path that is no route.
        for target in ["/music/" + gone[:15], "/music/" + gone + "0", "/music/" + gone.upper(), "/music/../m/A/t.mp3",
                       "/music/", "/music/index.html?theme=nord"]:
            with self.subTest(target=target):
                self.assertEqual(self.p.ask("GET", target, host="rebound.example"), page_ok())

    def test_a_rescan_picks_up_what_changed_and_keeps_the_ids(self):
        write(os.path.join(self.music, "C/new.mp3"), b"new")
        os.remove(os.path.join(self.music, "A/b.ogg"))
        self.assertEqual(self.p.get("/api/library/rescan"),
                         b"HTTP/1.1 405 Method Not Allowed\r\nAllow: POST\r\nContent-Length: 0\r\n"
                         b"Connection: close\r\n\r\n")
        self.assertEqual(self.p.paths(), ["A/b.ogg", "A/t.mp3", "empty.mp3"])  # a GET changes nothing
        self.p.rescan()
        self.assertEqual(self.p.assertion, b"HTTP/1.1 202 Accepted\r\nContent-Type: application/json\r\n"
                         b"Content-Length: 29\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n"
                         b'{"version":1,"scanning":true}')
        after = {t["path"]: t["id"] for t in self.p.index()["tracks"]}
        self.assertEqual(sorted(after), ["A/t.mp3", "C/new.mp3", "empty.mp3"])
        self.assertEqual(after["A/t.mp3"], self.ids["A/t.mp3"])
        self.assertEqual(self.p.get("/music/" + after["C/new.mp3"]), file_ok("audio/mpeg", os.path.join(self.music, "C/new.mp3")))
        # And the same ids in the next run.
        self.p.stop()
        self.p = self.home.start("--music", self.music)
        self.assertTrue(wait_for(lambda: not self.p.index()["scanning"]))
        self.assertEqual({t["path"]: t["id"] for t in self.p.index()["tracks"]}, after)


class Key(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        self.music = os.path.join(self.home.path, "m")
        write(os.path.join(self.music, "a.mp3"), b"tune")

    def tearDown(self):
        self.home.remove()

    def test_only_the_right_key_and_host_get_in(self):
        with self.home.start("--music", self.music) as p:
            self.assertTrue(wait_for(lambda: not p.index()["scanning"]))
            track = "/music/" + p.index()["tracks"][0]["id"]
            here, k = "127.0.0.1:%d" % p.port, p.key
            tune = file_ok("audio/mpeg", os.path.join(self.music, "a.mp3"))
            wrong = "%032x" % (int(k, 16) ^ 1)
            cases = [
                ("/api/library", here, None, FORBIDDEN),
                ("/api/library", here, "lagoon-key=" + wrong, FORBIDDEN),
                ("/api/library?key=" + wrong, here, None, FORBIDDEN),
                (track, here, None, FORBIDDEN),
                (track, here, "other=" + k, FORBIDDEN),
                (track + "?key=" + wrong, here, None, FORBIDDEN),
                (track, here, "lagoon-key=" + k, tune),
                (track + "?key=" + k, "localhost:%d" % p.port, None, tune),
                (track, "rebound.example:%d" % p.port, "lagoon-key=" + k, MISDIRECTED),
                (track + "?key=" + k, "127.0.0.1", None, MISDIRECTED),
                (track + "?key=" + k, "127.0.0.1:%d" % (p.port + 1), None, MISDIRECTED),
                ("/api/library?key=" + k, "", None, MISDIRECTED),
                ("/api/library/rescan?key=" + k, "evil.example", None, MISDIRECTED),
            ]
            for target, host, cookie, expected in cases:
                with self.subTest(target=target, host=host, cookie=cookie):
                    self.assertEqual(p.ask("GET", target, host=host, cookie=cookie), expected)

    def test_the_page_sets_the_cookie_for_the_right_key_only(self):
        with self.home.start("--music", self.music) as p:
            page = page_ok()
            cookie = ("Set-Cookie: lagoon-key=%s; HttpOnly; SameSite=Strict; Path=/; Max-Age=34560000\r\n" % p.key)
            head, _, body = page.partition(b"Connection: close\r\n\r\n")
            self.assertEqual(p.ask("GET", "/?demo&key=" + p.key),
                             head + cookie.encode() + b"Connection: close\r\n\r\n" + body)
            for target in ["/", "/?demo", "/?demo&key=" + p.key[:-1], "/?demo&key=" + "0" * 32, "/?key="]:
                with self.subTest(target=target):
                    self.assertEqual(p.ask("GET", target), page)

    def test_the_key_is_kept_private_and_the_same_across_runs(self):
        with self.home.start("--music", self.music) as p:
            first = p.key
        self.assertEqual(stat.S_IMODE(os.stat(self.home.key_file()).st_mode), 0o600)
        self.assertEqual(open(self.home.key_file()).read(), first + "\n")
        with self.home.start("--music", self.music) as p:
            self.assertEqual(p.key, first)
        # A key file that is not a key is replaced; an unset XDG_CONFIG_HOME means ~/.config.
        write(self.home.key_file(), b"not a key\n")
        with self.home.start("--music", self.music, env={"XDG_CONFIG_HOME": ""}) as p:
            self.assertNotEqual(p.key, first)
            self.assertEqual(open(self.home.key_file()).read(), p.key + "\n")

    def test_a_second_start_opens_the_running_player_with_the_key(self):
        with self.home.start("--music", self.music) as p:
            second = subprocess.run([p.proc.args[0], "--port", str(p.port)], env=p.env, capture_output=True, text=True,
                                    timeout=30, cwd=p.cwd)
            self.assertEqual((second.returncode, second.stdout, second.stderr),
                             (0, "lagoon-07-dub is already playing on port %d; opened http://127.0.0.1:%d/?demo&key=%s\n"
                              % (p.port, p.port, p.key), ""))
            second = subprocess.run([p.proc.args[0], "--port", str(p.port), "--no-music"], env=p.env,
                                    capture_output=True, text=True, timeout=30, cwd=p.cwd)
            self.assertEqual(second.stdout, "lagoon-07-dub is already playing on port %d; opened "
                             "http://127.0.0.1:%d/?demo\n" % (p.port, p.port))

    def test_a_key_that_cannot_be_kept_holds_for_the_run(self):
        write(os.path.join(self.home.path, "blocked"))  # a file where the folder would go
        with self.home.start("--music", self.music, env={"XDG_CONFIG_HOME": os.path.join(self.home.path, "blocked")}) as p:
            self.assertIsNotNone(p.key)
            self.assertTrue(wait_for(lambda: not p.index()["scanning"]))
            p.proc.kill()
            self.assertEqual(p.proc.stderr.read().decode(), "the key cannot be kept in %s/blocked/lagoon-07-dub/key: "
                             "it holds for this run only\n" % self.home.path)


class Folders(unittest.TestCase):
    def setUp(self):
        self.home = Home()

    def tearDown(self):
        self.home.remove()

    def started(self, *args, env=None):
        """The start line without the key, what the index lists, and standard error up to then."""
        with self.home.start(*args, env=env) as p:
            listed = None
            if p.key:
                self.assertTrue(wait_for(lambda: not p.index()["scanning"]))
                index = p.index()
                listed = [(index["folders"][t["folder"]], t["path"]) for t in index["tracks"]]
            else:
                self.assertEqual(p.ask("GET", "/api/library"), NOT_FOUND)
            p.proc.kill()
            start = re.sub(r"&key=[0-9a-f]{32} ", "&key=K ", p.start_line.replace(":%d/" % p.port, ":PORT/"))
            return start, listed, p.proc.stderr.read().decode()

    def test_which_folders_are_served(self):
        h = self.home.path
        for folder in ["Music", "xdg", "env", "given", "also"]:
            write(os.path.join(h, folder, folder + ".mp3"))
        line = "lagoon-07-dub playing at http://127.0.0.1:PORT/?demo%s (Ctrl-C to stop)\n"
        j = lambda *parts: os.path.join(h, *parts)
        cases = [
            ((), {}, [(j("Music"), "Music.mp3")], ""),
            ((), {"LAGOON_XDG_MUSIC": j("xdg")}, [(j("xdg"), "xdg.mp3")], ""),
            ((), {"LAGOON_XDG_MUSIC": h, "XDG_MUSIC_DIR": j("env")}, [(j("env"), "env.mp3")], ""),
            ((), {"LAGOON_XDG_MUSIC": j("none")}, None, ""),  # the desktop's folder is not there: no word
            (("--music", j("given"), "--music=" + j("also"), "--music", j("given") + "/"),
             {}, [(j("given"), "given.mp3"), (j("also"), "also.mp3")], ""),
            (("--music", j("missing"), "--music", j("given")), {}, [(j("given"), "given.mp3")],
             "music folder left out (not found): %s\n" % j("missing")),
            (("--music", j("Music", "Music.mp3")), {}, None,
             "music folder left out (unreadable, or not a folder): %s\n" % j("Music", "Music.mp3")),
            (("--no-music",), {}, None, ""),
            (("--music", j("given"), "--no-music"), {}, None, ""),
        ]
        for args, env, listed, err in cases:
            with self.subTest(args=args, env=env):
                self.assertEqual(self.started(*args, env=env), (line % ("&key=K" if listed else ""), listed, err))

    def test_no_library_makes_no_key(self):
        self.started("--no-music")
        self.assertFalse(os.path.exists(self.home.key_file()))

    def test_an_unreadable_folder_is_left_out(self):
        # Root reads every folder: the player runs as nobody then, in a home it may write.
        prefix = []
        if os.geteuid() == 0:
            if shutil.which("setpriv") is None:
                self.skipTest("setpriv is needed to run as another user")
            prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
            os.chmod(self.home.path, 0o777)
        m = os.path.join(self.home.path, "m")
        write(os.path.join(m, "open/a.mp3"))
        write(os.path.join(m, "locked/b.mp3"))
        write(os.path.join(self.home.path, "shut/c.mp3"))
        for d in [m, os.path.join(m, "open")]:
            os.chmod(d, 0o755)
        os.chmod(os.path.join(m, "open/a.mp3"), 0o644)
        os.chmod(os.path.join(m, "locked"), 0o000)
        os.chmod(os.path.join(self.home.path, "shut"), 0o000)
        port = free_port()
        p = Player("--port", str(port), "--music", m, "--music", os.path.join(self.home.path, "shut"),
                   env=self.home.env, port=port, prefix=prefix)
        try:
            key = re.search(r"&key=([0-9a-f]{32}) ", p.start_line).group(1)
            cookie = b"Host: 127.0.0.1:%d\r\nCookie: lagoon-key=%s\r\n\r\n" % (port, key.encode())

            def index():
                return json.loads(p.request(b"GET /api/library HTTP/1.1\r\n" + cookie).partition(b"\r\n\r\n")[2])

            self.assertTrue(wait_for(lambda: not index()["scanning"]))
            self.assertEqual([t["path"] for t in index()["tracks"]], ["open/a.mp3"])
            p.proc.kill()
            self.assertEqual(p.proc.stderr.read().decode(), "music folder left out (unreadable, or not a folder): %s\n"
                             % os.path.join(self.home.path, "shut"))
        finally:
            p.stop()
            for d in ["m/locked", "shut"]:
                os.chmod(os.path.join(self.home.path, d), 0o755)


if __name__ == "__main__":
    unittest.main()
