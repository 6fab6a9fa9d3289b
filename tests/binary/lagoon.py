"""Drives the built player: starts it on a free loopback port in a scratch folder with a stub
xdg-open on PATH, and talks raw HTTP to it. CTest passes the binary in LAGOON_BIN and the embedded
page (as substituted by the build) in LAGOON_PAGE."""
import os
import shutil
import socket
import subprocess
import tempfile
import time

BIN = os.environ.get("LAGOON_BIN", "build/dev/lagoon-07-dub")
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PAGE = open(os.environ.get("LAGOON_PAGE", os.path.join(ROOT, "build/dev/generated/embedded_page.h.txt")), "rb").read()
PHOTO = open(os.path.join(ROOT, "assets/vinyl-05.jpg"), "rb").read()
MIRROR = os.environ.get("LAGOON_MIRROR", "https://sonodecks.example")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run(*args, timeout=10):
    """Runs the binary to its end; returns (stdout, stderr, status)."""
    p = subprocess.run([BIN, *args], capture_output=True, timeout=timeout)
    return p.stdout.decode(), p.stderr.decode(), p.returncode


def ok(content_type, body):
    return (b"HTTP/1.1 200 OK\r\nContent-Type: " + content_type.encode() + b"\r\nContent-Length: "
            + str(len(body)).encode() + b"\r\nCache-Control: public, max-age=86400\r\nConnection: close\r\n\r\n" + body)


def partial(content_type, whole, first, last):
    """The 206 answer for bytes first to last (inclusive) of whole."""
    return (b"HTTP/1.1 206 Partial Content\r\nContent-Type: " + content_type.encode() + b"\r\nContent-Length: "
            + str(last - first + 1).encode() + b"\r\nContent-Range: bytes %d-%d/%d" % (first, last, len(whole))
            + b"\r\nCache-Control: public, max-age=86400\r\nConnection: close\r\n\r\n" + whole[first:last + 1])


def unsatisfiable(total):
    return (b"HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */%d\r\nContent-Length: 0\r\n"
            b"Connection: close\r\n\r\n" % total)


NOT_FOUND = b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"


def moved(path):
    return (b"HTTP/1.1 302 Found\r\nLocation: " + MIRROR.encode() + path.encode()
            + b"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")


def get(target):
    return b"GET " + target.encode() + b" HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"


class Player:
    """A running player. `folder` is the scratch folder; the player's working folder is
    folder/run, so folder/run/skins is "skins" and folder/skins is "../skins"."""

    def __init__(self, *args, env=None, port=None, bare=False, cwd=None):
        self.folder = tempfile.mkdtemp(prefix="lagoon-")
        self.cwd = os.path.join(self.folder, "run")
        os.makedirs(self.cwd)
        stubs = os.path.join(self.folder, "bin")
        os.makedirs(stubs)
        self.opened = os.path.join(self.folder, "opened.txt")
        with open(os.path.join(stubs, "xdg-open"), "w") as f:
            # Records its arguments, talks, and with OPENER_SLEEP stays in the foreground like a browser.
            f.write('#!/bin/sh\nprintf "%s\\n" "$*" >> "' + self.opened + '"\necho noise from the opener\n'
                    'echo more noise >&2\n[ -z "$OPENER_SLEEP" ] || sleep "$OPENER_SLEEP"\n')
        os.chmod(os.path.join(stubs, "xdg-open"), 0o755)
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("MP3_")}
        self.env["PATH"] = stubs + os.pathsep + self.env.get("PATH", "")
        self.env.update(env or {})
        self.port = port or free_port()
        self.args = args if args or bare else ("--port", str(self.port))
        self.proc = subprocess.Popen([os.path.abspath(BIN), *self.args], cwd=cwd or self.cwd, env=self.env,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.start_line = self.proc.stdout.readline().decode()

    def put(self, relative, data=b""):
        """Writes a file below the scratch folder, e.g. put("run/library/a.mp3", b"...")."""
        path = os.path.join(self.folder, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def connect(self):
        return socket.create_connection(("127.0.0.1", self.port), timeout=20)

    def request(self, data, half_close=False):
        """Sends data (then, with half_close, the end of the stream) and reads until the server closes."""
        with self.connect() as s:
            s.sendall(data)
            if half_close:
                s.shutdown(socket.SHUT_WR)
            return read_all(s)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()
        self.proc.stderr.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def read_all(s):
    chunks = []
    while True:
        chunk = s.recv(1 << 16)
        if not chunk:
            return b"".join(chunks)
        chunks.append(chunk)


def wait_for(predicate, seconds=5.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.02)
    return predicate()
