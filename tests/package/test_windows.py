"""Cross-builds the Windows exe with the mingw-w64 toolchain, packs the zip, and runs the exe under
Wine: its console texts and statuses against the native build's, a failed bind, the start command's
address, and the page, the default skin and the zip's own media over HTTP. The Wine prefix lives
in the cross build's folder and its wineserver is stopped at the end."""
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

from lagoon import BIN as NATIVE_BIN
from lagoon import (PHOTO, ROOT, VERSION, Player, check_run, exchange, fetch, file_fields, file_ok, free_port, media, ok,
                    page_ok, read, read_all, stalling, wait_for)

CROSS = os.path.join(os.environ["LAGOON_BUILD"], "tests", "package", "win64")
EXE = os.path.join(CROSS, "lagoon-07-dub.exe")
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "ws2_32.dll", "bcrypt.dll", "ole32.dll", "shell32.dll"}


def cross_build():
    cmake = os.environ["CMAKE"]
    # Wine maps the machine's root as a drive, so the exe probes MEDIA_DIR there too: the empty
    # folder of the tree under test, not what is installed.
    check_run([cmake, "-S", ROOT, "-B", CROSS, "--toolchain", os.path.join(ROOT, "cmake", "mingw-w64.cmake"),
         "-DCMAKE_BUILD_TYPE=Release", "-DLAGOON_TESTS=OFF", "-DCMAKE_COMPILE_WARNING_AS_ERROR=ON",
         "-DMIRROR_ORIGIN=" + os.environ["LAGOON_MIRROR"], "-DCONTACT_EMAIL=" + os.environ["LAGOON_CONTACT"],
         "-DMEDIA_DIR=" + os.environ["LAGOON_MEDIA_DIR"]])
    check_run([cmake, "--build", CROSS, "--parallel", str(os.cpu_count() or 2)])
    shutil.rmtree(os.path.join(CROSS, "pkg"), ignore_errors=True)
    check_run([os.environ["CPACK"], "-G", "ZIP", "--config", os.path.join(CROSS, "CPackConfig.cmake"),
         "-B", os.path.join(CROSS, "pkg")])


def cached(name):
    """A cache entry of the cross build, as a list."""
    with open(os.path.join(CROSS, "CMakeCache.txt")) as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            if key.split(":")[0] == name:
                return value.split(";")
    raise AssertionError(name + " is not in the cross build's cache")


def crlf(text):
    return text.replace("\n", "\r\n")


class WindowsBuild(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cross_build()
        cls.emulator = cached("CMAKE_CROSSCOMPILING_EMULATOR")
        # env VAR=... wine: the same variables reach wineserver.
        cls.wine_env = [a for a in cls.emulator if "=" in a]
        wine = cls.emulator[-1]
        cls.wineserver = next(os.path.join(os.path.dirname(wine), n) for n in ("wineserver64", "wineserver")
                              if os.path.exists(os.path.join(os.path.dirname(wine), n)))
        # One wineserver for all runs. Started by a run, it would hold that run's output pipes
        # open for the seconds it lingers after the exe has ended.
        cls.wineserver_run("-p")
        try:
            # The first start makes the prefix and talks about it; later starts are quiet. The
            # services it starts stay with the server, so they must not get our pipes.
            subprocess.run(cls.emulator + ["wineboot", "--init"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=300, check=True)
        except BaseException:
            cls.wineserver_run("-k")
            raise
        cls.scratch = tempfile.mkdtemp(prefix="lagoon-wine-", dir=CROSS)

    @classmethod
    def tearDownClass(cls):
        # A wine process that is still ending can start a server again, with its services, after
        # the first -k: it is ended again.
        for _ in range(3):
            cls.wineserver_run("-k")
            time.sleep(0.5)
        shutil.rmtree(cls.scratch, ignore_errors=True)

    @classmethod
    def wineserver_run(cls, flag):
        subprocess.run(["/usr/bin/env", *cls.wine_env, cls.wineserver, flag], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)

    def wine(self, *args):
        p = subprocess.run(self.emulator + [EXE, *args], capture_output=True, timeout=120, stdin=subprocess.DEVNULL)
        return p.stdout, p.stderr, p.returncode

    def test_is_static(self):
        dump = check_run(["x86_64-w64-mingw32-objdump", "-p", EXE]).stdout
        dlls = {line.split(":", 1)[1].strip().lower() for line in dump.splitlines() if "DLL Name:" in line}
        self.assertEqual(dlls - SYSTEM_DLLS, set(), "the exe needs DLLs that Windows does not ship")

    def test_console_texts_match_the_native_build(self):
        # Windows writes the console in text mode: each line ends in CR LF.
        cases = [
            (["--help"], 0),
            (["--version"], 0),
            (["--theme=bogus"], 2),
            (["--theme", "nord", "--skin=wood-99"], 2),
            (["--skin"], 0),
            (["--port", "9000", "--screenshot"], 0),
            (["--logging"], 2),
            (["--port"], 2),
        ]
        for args, status in cases:
            with self.subTest(args=args):
                native = subprocess.run([NATIVE_BIN, *args], capture_output=True, text=True, timeout=30)
                out, err, code = self.wine(*args)
                self.assertEqual((code, native.returncode), (status, status))
                self.assertEqual(out.decode(), crlf(native.stdout))
                self.assertEqual(err.decode(), crlf(native.stderr))
        out, _, _ = self.wine("--version")
        self.assertTrue(out.startswith(b"lagoon-07-dub " + VERSION.encode() + b" ("), out)

    def test_a_port_in_use_is_named(self):
        with socket.socket() as holder:
            holder.bind(("127.0.0.1", 0))
            holder.listen()
            port = holder.getsockname()[1]
            out, err, code = self.wine("--port", str(port))
        self.assertEqual((code, out, err), (1, b"", b"port %d is in use; try --port\r\n" % port))

    def test_a_second_start_does_not_take_the_port_of_the_first(self):
        # SO_REUSEADDR would let it bind beside the first on Windows; the first must keep the port.
        folder = tempfile.mkdtemp(prefix="twice-", dir=self.scratch)
        with Player(cwd=folder, bin=EXE, prefix=self.emulator) as first:
            self.assertIn("playing at", first.start_line)
            # With the stub opener, as the first has it.
            # --no-music: the address without the key the prefix's Music folder would bring.
            second = subprocess.run(self.emulator + [EXE, "--port", str(first.port), "--no-music"], capture_output=True,
                                    timeout=120, stdin=subprocess.DEVNULL, env=first.env)
            # (Under Wine the stub opener's own noise reaches the shared console; it is not ours.)
            self.assertEqual((second.returncode, second.stdout),
                             (0, b"lagoon-07-dub is already playing on port %d; opened http://127.0.0.1:%d/?demo\r\n"
                              % (first.port, first.port)))
            self.assertNotIn(b"in use", second.stderr)
            self.assertEqual(fetch(first.port, "/skins/vinyl-05.jpg"), ok("image/jpeg", PHOTO))

    def test_serves_the_page_the_skin_and_the_zip_media(self):
        zips = [n for n in os.listdir(os.path.join(CROSS, "pkg")) if n.endswith(".zip")]
        self.assertEqual(zips, ["lagoon-07-dub-%s-win64.zip" % VERSION])
        top = "lagoon-07-dub-%s-win64/" % VERSION
        with zipfile.ZipFile(os.path.join(CROSS, "pkg", zips[0])) as z:
            names = set(z.namelist())
            expected = {top + "lagoon-07-dub.exe", top + "README.md", top + "LICENSE"}
            expected |= {top + "skins/" + n for n in media("skins", ".jpg")}
            expected |= {top + "library/" + n for n in media("library", ".mp3")}
            self.assertEqual(expected - names, set())
            z.extractall(self.scratch)
        folder = os.path.join(self.scratch, top)
        port = free_port()
        page = read(os.path.join(CROSS, "generated", "embedded_page.h.txt"))
        address = "http://127.0.0.1:%d/?demo&theme=nord&skin=wood-03" % port
        # Wine's start hands the address to the desktop's opener, here the stub. The prefix has a
        # Music folder, which would add a key to the address.
        with Player("--port", str(port), "--theme", "nord", "--skin", "wood-03", "--no-music", port=port, cwd=folder,
                    bin=os.path.join(folder, "lagoon-07-dub.exe"), prefix=self.emulator) as player:
            opened = player.opened
            self.assertEqual(player.start_line, "lagoon-07-dub playing at " + address + " (Ctrl-C to stop)\r\n")
            self.assertTrue(wait_for(lambda: os.path.exists(opened), 20), "the start command opened nothing")
            self.assertEqual(fetch(port, "/"), page_ok(page))
            self.assertEqual(fetch(port, "/skins/vinyl-05.jpg"), ok("image/jpeg", PHOTO))
            # Beside the exe, found through the relative folders.
            for target, folder_name, name, kind in [
                    ("/library/", "library", (media("library", ".mp3") or [None])[0], "audio/mpeg"),
                    ("/skins/", "skins", ([n for n in media("skins", ".jpg") if n != "vinyl-05.jpg"] or [None])[0],
                     "image/jpeg")]:
                with self.subTest(target=target):
                    self.assertIsNotNone(name, "the zip carries no " + folder_name)
                    self.assertEqual(fetch(port, target + name),
                                     file_ok(kind, os.path.join(folder, folder_name, name), whole_seconds=True))
            self.assertTrue(wait_for(lambda: read(opened) == address.encode() + b"\n", 20), read(opened))

    def test_the_music_library(self):
        folder = tempfile.mkdtemp(prefix="music-", dir=self.scratch)
        music = os.path.join(folder, "m")
        tracks = {"Ñandú/夜の歌 #1.mp3": b"a tune", "Ñandú/cover.PNG": b"a cover", "a.flac": b"flac", ".h/x.mp3": b""}
        for name, data in tracks.items():
            os.makedirs(os.path.dirname(os.path.join(music, name)), exist_ok=True)
            with open(os.path.join(music, name), "wb") as f:
                f.write(data)
        windows_path = "Z:" + music.replace("/", "\\")  # Wine's Z: is the machine's root
        port = free_port()
        with Player("--port", str(port), "--music", windows_path, "--music", windows_path + "\\gone", port=port,
                    cwd=folder, bin=EXE, prefix=self.emulator) as player:
            key = re.search(r"&key=([0-9a-f]{32}) ", player.start_line).group(1)
            asked = b"Host: 127.0.0.1:%d\r\nCookie: lagoon-key=%s\r\n\r\n" % (player.port, key.encode())

            def index():
                return json.loads(player.request(b"GET /api/library HTTP/1.1\r\n" + asked).partition(b"\r\n\r\n")[2])

            self.assertTrue(wait_for(lambda: not index()["scanning"], 20))
            got = index()
            self.assertEqual(got["folders"], [windows_path])
            self.assertEqual(sorted(t["path"] for t in got["tracks"]), ["a.flac", "Ñandú/夜の歌 #1.mp3"])
            self.assertEqual([(c["dir"], c["path"]) for c in got["covers"]], [("Ñandú", "Ñandú/cover.PNG")])
            for t in got["tracks"]:
                kind = "audio/flac" if t["path"].endswith(".flac") else "audio/mpeg"
                self.assertEqual(player.request(b"GET /music/%s HTTP/1.1\r\n" % t["id"].encode() + asked),
                                 file_ok(kind, os.path.join(music, t["path"]), whole_seconds=True))
            self.assertEqual(player.request(b"GET /music/%s HTTP/1.1\r\n" % got["covers"][0]["id"].encode() + asked),
                             file_ok("image/png", os.path.join(music, "Ñandú/cover.PNG"), whole_seconds=True))
            self.assertEqual(fetch(player.port, "/api/library"), b"HTTP/1.1 421 Misdirected Request\r\n"
                             b"Content-Length: 0\r\nConnection: close\r\n\r\n")
            player.proc.kill()
            # The desktop opener that start runs may talk on the same stream afterwards.
            self.assertEqual(player.proc.stderr.read().decode().splitlines(True)[0],
                             "music folder left out (not found): %s\\gone\r\n" % windows_path)

    def test_file_answers(self):
        folder = tempfile.mkdtemp(prefix="files-", dir=self.scratch)
        library = os.path.join(folder, "library")
        os.makedirs(os.path.join(library, "folder.mp3"))
        with open(os.path.join(library, "empty.mp3"), "wb"):
            pass
        huge = os.path.join(library, "huge.mp3")
        with open(huge, "wb") as f:
            f.truncate((4 << 30) + 5)  # sparse; a 32-bit size would make it 5 bytes
            f.seek(4 << 30)
            f.write(b"tail!")
        mirror = os.environ["LAGOON_MIRROR"].encode()
        cases = [
            ("/library/empty.mp3", file_ok("audio/mpeg", os.path.join(library, "empty.mp3"), whole_seconds=True)),
            ("/library/folder.mp3", b"HTTP/1.1 302 Found\r\nLocation: " + mirror
             + b"/library/folder.mp3\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"),
            # Device names open anywhere on Windows; they are no files.
            ("/library/nul.mp3", b"HTTP/1.1 302 Found\r\nLocation: " + mirror
             + b"/library/nul.mp3\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"),
        ]
        with Player(cwd=folder, bin=EXE, prefix=self.emulator) as player:
            self.assertIn("playing at", player.start_line)
            for target, expected in cases:
                with self.subTest(target=target):
                    self.assertEqual(fetch(player.port, target), expected)
            # 4 GiB and more: its last bytes by range, with 64-bit offsets.
            answer = exchange(player.port, b"GET /library/huge.mp3 HTTP/1.1\r\nRange: bytes=-5\r\n\r\n")
            self.assertEqual(answer, b"HTTP/1.1 206 Partial Content\r\nContent-Type: audio/mpeg\r\nContent-Length: 5\r\n"
                             b"Content-Range: bytes %d-%d/%d\r\n" % ((4 << 30), (4 << 30) + 4, (4 << 30) + 5)
                             + file_fields(huge, whole_seconds=True) + b"Connection: close\r\n\r\ntail!")

    def test_a_client_that_leaves_mid_answer_does_not_hold_up_the_next(self):
        folder = tempfile.mkdtemp(prefix="leaver-", dir=self.scratch)
        os.makedirs(os.path.join(folder, "library"))
        big = os.urandom(4 << 20)  # more than the socket buffers hold
        with open(os.path.join(folder, "library", "big.mp3"), "wb") as f:
            f.write(big)
        with Player(cwd=folder, bin=EXE, prefix=self.emulator) as player:
            port = player.port
            self.assertIn("playing at", player.start_line)
            for i in range(3):
                with socket.create_connection(("127.0.0.1", port), timeout=30) as c:
                    c.sendall(b"GET /library/big.mp3 HTTP/1.1\r\n\r\n")
                    c.recv(1000)
                # Closed with unread bytes: a reset. A send that waited for it would stall the
                # player for its 30 s send timeout; the next answer must come well before that.
                # A half-closed client is still answered.
                self.assertEqual(exchange(port, b"GET /skins/vinyl-05.jpg HTTP/1.1\r\n\r\n", 15, half_close=True),
                                 ok("image/jpeg", PHOTO), "after leaver %d" % i)
            self.assertEqual(fetch(port, "/library/big.mp3"),
                             file_ok("audio/mpeg", os.path.join(folder, "library", "big.mp3"), big, whole_seconds=True))

    def test_no_client_waits_for_a_stalled_one_and_ranges_come_from_the_file(self):
        folder = tempfile.mkdtemp(prefix="stall-", dir=self.scratch)
        os.makedirs(os.path.join(folder, "library"))
        big = os.urandom(16 << 20)  # far more than the socket buffers hold
        with open(os.path.join(folder, "library", "big.mp3"), "wb") as f:
            f.write(big)
        page = read(os.path.join(CROSS, "generated", "embedded_page.h.txt"))
        with Player(cwd=folder, bin=EXE, prefix=self.emulator) as player:
            port = player.port
            self.assertIn("playing at", player.start_line)
            with stalling(port, b"GET /library/big.mp3 HTTP/1.1\r\n\r\n", timeout=30) as stalled:
                first = stalled.recv(1000)  # the header, and maybe the body's first bytes
                time.sleep(0.5)  # the rest waits in the buffers
                start = time.monotonic()
                self.assertEqual(fetch(port, "/"), page_ok(page))
                self.assertLess(time.monotonic() - start, 5, "the page waited for the stalled client")
                answer = exchange(port, b"GET /library/big.mp3 HTTP/1.1\r\nRange: bytes=10000000-10000099\r\n\r\n")
                self.assertIn(b"HTTP/1.1 206 Partial Content\r\n", answer)
                self.assertIn(b"\r\nContent-Range: bytes 10000000-10000099/%d\r\n" % len(big), answer)
                self.assertTrue(answer.endswith(b"\r\n\r\n" + big[10000000:10000100]))
                rest = first + read_all(stalled)  # the stalled client reads on and gets the whole file
            self.assertTrue(rest.endswith(big), len(rest))


if __name__ == "__main__":
    unittest.main(verbosity=2)
