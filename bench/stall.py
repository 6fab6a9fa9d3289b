"""A photo request's latency while other clients stall on a big file:
   stall.py PORT BIG_TARGET PHOTO_TARGET STALLED... (e.g. 1 4 16)
For each count, opens that many connections that ask for BIG_TARGET and read nothing (small
receive buffers, as a paused media element has), waits for the server to fill them, then times
20 photo requests one after another. Prints "stall COUNT MEDIAN_MS MAX_MS" per count; a request
that is not answered within 5 s counts as 5000 ms."""
import socket
import statistics
import sys
import time

port, big, photo = int(sys.argv[1]), sys.argv[2], sys.argv[3]
LIMIT = 5.0


def request(target):
    return b"GET " + target.encode() + b" HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"


def timed_photo():
    start = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=LIMIT) as s:
            s.sendall(request(photo))
            while s.recv(1 << 16):
                if time.monotonic() - start > LIMIT:
                    return LIMIT
    except OSError:
        return LIMIT
    return min(time.monotonic() - start, LIMIT)


for count in map(int, sys.argv[4:]):
    stalled = []
    for _ in range(count):
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 64 * 1024)
        s.settimeout(LIMIT)
        try:
            s.connect(("127.0.0.1", port))
            s.sendall(request(big))
        except OSError:
            pass
        stalled.append(s)
    time.sleep(0.5)
    times = []
    for _ in range(20):
        times.append(timed_photo() * 1000)
        if times[-1] >= LIMIT * 1000 and len(times) >= 2:
            break  # a server that serves one at a time: no point in waiting out every request
    for s in stalled:
        s.close()
    print("stall %d %.2f %.2f" % (count, statistics.median(times), max(times)))
    sys.stdout.flush()
    time.sleep(1)
