"""Raw clients of a player on 127.0.0.1 and what /proc tells of its process. Nothing here needs a
build, so the bench scripts share it with the tests; the tests reach it through lagoon.py."""
import os
import selectors
import socket
import threading
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def get(target):
    return b"GET " + target.encode() + b" HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"


def read_all(s):
    chunks = []
    while True:
        chunk = s.recv(1 << 16)
        if not chunk:
            return b"".join(chunks)
        chunks.append(chunk)


def exchange(port, data, timeout=30, half_close=False):
    """Sends data (then, with half_close, the end of the stream) on a new connection and reads
    until the server closes."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(data)
        if half_close:
            s.shutdown(socket.SHUT_WR)
        return read_all(s)


def fetch(port, target, timeout=30):
    """The whole raw response to one GET."""
    return exchange(port, get(target), timeout)


def timed(port, request, limit):
    """Seconds from the connect to the server's close, at most limit: one that does not answer
    (or refuses) within it counts as limit."""
    start = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=limit) as s:
            s.sendall(request)
            while s.recv(1 << 16):
                if time.monotonic() - start > limit:
                    return limit
    except OSError:
        return limit
    return min(time.monotonic() - start, limit)


def stalling(port, request, rcvbuf=64 * 1024, timeout=20):
    """A connection that sends request and reads nothing (yet), with a small receive buffer, as a
    paused media element keeps."""
    s = socket.socket()
    try:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)  # before connect: no autotuning
        s.settimeout(timeout)
        s.connect(("127.0.0.1", port))
        s.sendall(request)
    except BaseException:
        s.close()
        raise
    return s


class SlowlorisClients:
    """Clients that send a request head a header line a second and open a new connection as soon
    as the server closes one, on a thread of their own from the start until close(). `opened`
    counts every connection opened, the first `count` as well."""

    def __init__(self, port, count):
        self.port = port
        self.sel = selectors.DefaultSelector()
        self.stop = threading.Event()
        self.opened = 0
        self.thread = threading.Thread(target=self._hold)
        try:
            for _ in range(count):
                self.open()
        except BaseException:
            self.close()
            raise
        self.thread.start()

    def open(self):
        s = socket.socket()
        s.setblocking(False)
        try:
            s.connect(("127.0.0.1", self.port))
        except BlockingIOError:
            pass
        self.sel.register(s, selectors.EVENT_READ, time.monotonic())
        try:
            s.send(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")
        except OSError:
            pass
        self.opened += 1

    def _hold(self):
        while not self.stop.is_set():
            for key, _ in self.sel.select(0.05):
                try:
                    gone = key.fileobj.recv(4096) == b""
                except BlockingIOError:
                    gone = False
                except OSError:
                    gone = True
                if gone:
                    self.sel.unregister(key.fileobj)
                    key.fileobj.close()
                    self.open()
            now = time.monotonic()
            for key in list(self.sel.get_map().values()):
                if now - key.data >= 1:
                    try:
                        key.fileobj.send(b"X-Slow: 1\r\n")
                    except OSError:
                        pass
                    self.sel.modify(key.fileobj, selectors.EVENT_READ, now)

    def close(self):
        self.stop.set()
        if self.thread.is_alive():
            self.thread.join()
        for key in list(self.sel.get_map().values()):
            key.fileobj.close()
        self.sel.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def sockets(pid):
    """The sockets a process holds (those of valgrind, when it runs under it, are no sockets)."""
    n = 0
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            n += os.readlink("/proc/%d/fd/%s" % (pid, fd)).startswith("socket:")
        except OSError:
            pass
    return n


def status(pid, field):
    """A size line of /proc/PID/status (VmRSS, VmHWM), in bytes."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no " + field)
