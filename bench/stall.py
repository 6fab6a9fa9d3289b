"""A photo request's latency while other clients stall on a big file:
   stall.py PORT BIG_TARGET PHOTO_TARGET STALLED... (e.g. 1 4 16)
For each count, opens that many connections that ask for BIG_TARGET and read nothing (small
receive buffers, as a paused media element has), waits for the server to fill them, then times
20 photo requests one after another. Prints "stall COUNT MEDIAN_MS MAX_MS" per count; a request
that is not answered within 5 s counts as 5000 ms."""
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "binary"))
from loopback import stalling, timed  # noqa: E402

port, big, photo = int(sys.argv[1]), sys.argv[2], sys.argv[3]
LIMIT = 5.0


def request(target):
    return b"GET " + target.encode() + b" HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"


for count in map(int, sys.argv[4:]):
    stalled = []
    for _ in range(count):
        try:
            stalled.append(stalling(port, request(big), timeout=LIMIT))
        except OSError:
            pass
    time.sleep(0.5)
    times = []
    for _ in range(20):
        times.append(timed(port, request(photo), LIMIT) * 1000)
        if times[-1] >= LIMIT * 1000 and len(times) >= 2:
            break  # a server that serves one at a time: no point in waiting out every request
    for s in stalled:
        s.close()
    print("stall %d %.2f %.2f" % (count, statistics.median(times), max(times)))
    sys.stdout.flush()
    time.sleep(1)
