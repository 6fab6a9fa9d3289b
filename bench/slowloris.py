"""The page's latency while slowloris clients hold the player's connections:
   slowloris.py PORT [CONNECTIONS] [SECONDS] [PAGE_REQUESTS]   (2000, 15, 500 by default)
Keeps CONNECTIONS connections that send a request head a header line at a time, one line per
connection a second, and open a new connection as soon as the player closes one; once they are
all open, times PAGE_REQUESTS page GETs one after another, spread over SECONDS, each on a new
connection. Prints "slowloris CONNECTIONS median MEDIAN_MS p90 P90_MS p99 P99_MS max MAX_MS"; a
request that is not answered within 5 s counts as 5000 ms."""
import resource
import selectors
import socket
import statistics
import sys
import threading
import time

port = int(sys.argv[1])
count = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 15
requests = int(sys.argv[4]) if len(sys.argv) > 4 else 500
LIMIT = 5.0

soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))


class Loris:
    """The slow clients, on one thread: a selector tells which the player has closed."""

    def __init__(self, n):
        self.sel = selectors.DefaultSelector()
        self.stop = threading.Event()
        self.opened = 0
        for _ in range(n):
            self.open()

    def open(self):
        s = socket.socket()
        s.setblocking(False)
        try:
            s.connect(("127.0.0.1", port))
        except BlockingIOError:
            pass
        self.sel.register(s, selectors.EVENT_READ, time.monotonic())
        try:
            s.send(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")
        except OSError:
            pass
        self.opened += 1

    def run(self):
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

    def close(self, worker):
        self.stop.set()
        worker.join()
        for key in list(self.sel.get_map().values()):
            key.fileobj.close()


def timed_page():
    start = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=LIMIT) as s:
            s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            while s.recv(1 << 16):
                if time.monotonic() - start > LIMIT:
                    return LIMIT
    except OSError:
        return LIMIT
    return min(time.monotonic() - start, LIMIT)


loris = Loris(count)
worker = threading.Thread(target=loris.run)
worker.start()
time.sleep(1)
times = []
gap = seconds / requests
for _ in range(requests):
    times.append(timed_page())
    time.sleep(max(0.0, gap - times[-1]))
loris.close(worker)
times.sort()
ms = lambda q: 1000 * times[min(len(times) - 1, int(q * len(times)))]
print("slowloris %d median %.1f p90 %.1f p99 %.1f max %.1f (reconnects %d)"
      % (count, 1000 * statistics.median(times), ms(0.9), ms(0.99), 1000 * times[-1], loris.opened - count))
