"""The one support module of the Python tests: starts a built player on a free loopback port in a
scratch folder with the stub xdg-open of tests/stub first on PATH, talks raw HTTP to it, and holds
the texts the tests compare with. CTest passes the binary in LAGOON_BIN, the embedded page (as
substituted by the build) in LAGOON_PAGE and the mirror origin in LAGOON_MIRROR; the package tests
get the settings of their build as well (tests/package/CMakeLists.txt). The raw clients and the
looks into /proc that need no build are loopback.py's, and stand here too."""
import email.utils
import hashlib
import io
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time

from loopback import SlowlorisClients, exchange, fetch, free_port, get, read_all, sockets, stalling, status  # noqa: F401

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BIN = os.environ.get("LAGOON_BIN", os.path.join(ROOT, "build/dev/lagoon-07-dub"))
STUB_BIN = os.path.join(ROOT, "tests", "stub")  # holds the stub xdg-open


def read(path):
    with open(path, "rb") as f:
        return f.read()


PAGE = read(os.environ.get("LAGOON_PAGE", os.path.join(ROOT, "build/dev/generated/embedded_page.h.txt")))
PHOTO = read(os.path.join(ROOT, "assets/vinyl-05.jpg"))
MIRROR = os.environ.get("LAGOON_MIRROR", "https://sonodecks.example")
VERSION = os.environ.get("LAGOON_VERSION")  # the project's version, for the package tests

# The theme catalogue as the player prints it.
THEMES = ("github-dark one-dark dracula monokai tokyo-night catppuccin-mocha nord solarized-dark gruvbox-dark "
          "github-light catppuccin-latte solarized-light flower toy hot-pink boy-blue muscle-car candy rainbow "
          "vintage-radio")


def run(*args, timeout=10):
    """Runs the binary to its end; returns (stdout, stderr, status)."""
    p = subprocess.run([BIN, *args], capture_output=True, timeout=timeout)
    return p.stdout.decode(), p.stderr.decode(), p.returncode


def check_run(argv, **kw):
    """Runs a build or packaging step; a failure raises with the end of its output."""
    p = subprocess.run(argv, capture_output=True, text=True, **kw)
    if p.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (" ".join(argv), p.returncode, p.stdout[-3000:], p.stderr[-3000:]))
    return p


# The validator and caching lines of an answer: the embedded photo keeps for a day and has no
# validators; the page carries its build's hash and is revalidated at every load; a file from a
# folder carries Last-Modified and an ETag of its size and modification time (file_fields).
DAY_FIELDS = b"Cache-Control: public, max-age=86400\r\n"
PAGE_ETAG = b'"' + hashlib.sha256(PAGE).hexdigest()[:24].encode() + b'"'
PAGE_FIELDS = b"ETag: " + PAGE_ETAG + b"\r\nCache-Control: no-cache\r\n"


def file_etag(path, whole_seconds=False):
    """whole_seconds: as the Windows build tells times, without the nanoseconds."""
    st = os.stat(path)
    ns = 0 if whole_seconds else st.st_mtime_ns % 10**9
    return b'"%x-%x.%x"' % (st.st_size, st.st_mtime_ns // 10**9, ns)


def file_fields(path, whole_seconds=False):
    st = os.stat(path)
    return (b"Last-Modified: " + email.utils.formatdate(st.st_mtime_ns // 10**9, usegmt=True).encode()
            + b"\r\nETag: " + file_etag(path, whole_seconds) + b"\r\n" + DAY_FIELDS)


def ok(content_type, body, fields=DAY_FIELDS):
    return (b"HTTP/1.1 200 OK\r\nContent-Type: " + content_type.encode() + b"\r\nContent-Length: "
            + str(len(body)).encode() + b"\r\n" + fields + b"Connection: close\r\n\r\n" + body)


def page_ok(page=PAGE):
    return ok("text/html; charset=utf-8", page, b"ETag: " + b'"' + hashlib.sha256(page).hexdigest()[:24].encode()
              + b'"\r\nCache-Control: no-cache\r\n')


def file_ok(content_type, path, body=None, whole_seconds=False):
    """The 200 answer with the file at path, as it is on disk now (or with body, were it read before)."""
    return ok(content_type, read(path) if body is None else body, file_fields(path, whole_seconds))


def partial(content_type, whole, first, last, fields=DAY_FIELDS):
    """The 206 answer for bytes first to last (inclusive) of whole."""
    return (b"HTTP/1.1 206 Partial Content\r\nContent-Type: " + content_type.encode() + b"\r\nContent-Length: "
            + str(last - first + 1).encode() + b"\r\nContent-Range: bytes %d-%d/%d" % (first, last, len(whole))
            + b"\r\n" + fields + b"Connection: close\r\n\r\n" + whole[first:last + 1])


def file_validators_dropped(response):
    """A response without the Last-Modified and ETag lines of a file from a folder (the page's ETag
    stays), for tests about which file is served rather than its validators."""
    head, sep, body = response.partition(b"\r\n\r\n")
    lines = head.split(b"\r\n")
    if not any(line.startswith(b"Last-Modified: ") for line in lines):
        return response
    return b"\r\n".join(l for l in lines if not l.startswith((b"Last-Modified: ", b"ETag: "))) + sep + body


def not_modified(fields):
    return b"HTTP/1.1 304 Not Modified\r\n" + fields + b"Connection: close\r\n\r\n"


def unsatisfiable(total):
    return (b"HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */%d\r\nContent-Length: 0\r\n"
            b"Connection: close\r\n\r\n" % total)


NOT_FOUND = b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"


def moved(path):
    return (b"HTTP/1.1 302 Found\r\nLocation: " + MIRROR.encode() + path.encode()
            + b"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")


def media(folder, suffix):
    """The shipped media of the source tree (skins/ or library/) that the packages carry: sorted names."""
    path = os.path.join(ROOT, folder)
    return sorted(n for n in os.listdir(path) if n.endswith(suffix)) if os.path.isdir(path) else []


class Player:
    """A running player. `folder` is the scratch folder; the player's working folder is
    folder/run (or cwd), so folder/run/skins is "skins" and folder/skins is "../skins".
    `bin` is the program (default BIN; a bare name is looked up on PATH), `prefix` a command it
    runs under (valgrind, wine). Each address it opens is a line of the file `opened`."""

    def __init__(self, *args, env=None, port=None, bare=False, cwd=None, bin=None, prefix=()):
        self.folder = tempfile.mkdtemp(prefix="lagoon-")
        self.cwd = os.path.join(self.folder, "run")
        os.makedirs(self.cwd)
        self.opened = os.path.join(self.folder, "opened.txt")
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("MP3_")}
        self.env["PATH"] = STUB_BIN + os.pathsep + self.env.get("PATH", "/usr/bin:/bin")
        self.env["LAGOON_OPENED_LOG"] = self.opened
        self.env.update(env or {})
        program = bin or BIN
        if os.sep in program:
            program = os.path.abspath(program)
        # A free port can be taken by someone else before the player binds it: a player started
        # on a port of its own choosing then tries another one.
        chosen = port is None and not args and not bare
        for attempt in range(20):
            self.port = port or free_port()
            self.args = args if args or bare else ("--port", str(self.port))
            # In a process group of its own, so that stop() ends whatever it runs under too
            # (strace -f and its tracee, a shell and its exec'd child).
            self.proc = subprocess.Popen([*prefix, program, *self.args], cwd=cwd or self.cwd, env=self.env,
                                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                         start_new_session=True)
            self.start_line = self.proc.stdout.readline().decode()
            # Another player on that port: this one opened it and ended, so the port was taken.
            if chosen and attempt < 19 and self.start_line.startswith("lagoon-07-dub is already playing on port "):
                self.proc.wait()
                self._close_pipes()
                continue
            if self.start_line or not chosen or attempt == 19:
                break
            status = self.proc.wait()
            err = self.proc.stderr.read()
            self.proc.stderr.close()
            # What it said stays readable for the test when it was not the port.
            self.proc.stderr = io.BytesIO(err)
            if status != 1 or not re.search(rb"^(bind: |port \d+ is in use; try --port$)", err, re.M):
                break
            self._close_pipes()

    def _close_pipes(self):
        self.proc.stdout.close()
        self.proc.stderr.close()

    def kill_group(self):
        """Ends the player's process group at once: the player and whatever it runs under."""
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def put(self, relative, data=b""):
        """Writes a file below the scratch folder, e.g. put("run/library/a.mp3", b"...")."""
        path = os.path.join(self.folder, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def path(self, relative):
        """The path of a file below the scratch folder, e.g. path("run/library/a.mp3")."""
        return os.path.join(self.folder, relative)

    def connect(self):
        return socket.create_connection(("127.0.0.1", self.port), timeout=20)

    def request(self, data, half_close=False):
        """Sends data (then, with half_close, the end of the stream) and reads until the server closes."""
        return exchange(self.port, data, 20, half_close)

    def stop(self):
        self.kill_group()
        self.proc.wait()
        self._close_pipes()
        shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def wait_for(predicate, seconds=5.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.02)
    return predicate()
