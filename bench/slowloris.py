"""The page's latency while slowloris clients hold the player's connections:
   slowloris.py PORT [CONNECTIONS] [SECONDS] [PAGE_REQUESTS]   (2000, 15, 500 by default)
Keeps CONNECTIONS connections that send a request head a header line at a time, one line per
connection a second, and open a new connection as soon as the player closes one; once they are
all open, times PAGE_REQUESTS page GETs one after another, spread over SECONDS, each on a new
connection. Prints "slowloris CONNECTIONS median MEDIAN_MS p90 P90_MS p99 P99_MS max MAX_MS"; a
request that is not answered within 5 s counts as 5000 ms."""
import os
import resource
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "binary"))
from loopback import SlowlorisClients, get, timed  # noqa: E402

port = int(sys.argv[1])
count = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 15
requests = int(sys.argv[4]) if len(sys.argv) > 4 else 500
LIMIT = 5.0

soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

times = []
with SlowlorisClients(port, count) as loris:
    time.sleep(1)
    gap = seconds / requests
    for _ in range(requests):
        times.append(timed(port, get("/"), LIMIT))
        time.sleep(max(0.0, gap - times[-1]))
times.sort()
ms = lambda q: 1000 * times[min(len(times) - 1, int(q * len(times)))]
print("slowloris %d median %.1f p90 %.1f p99 %.1f max %.1f (reconnects %d)"
      % (count, 1000 * statistics.median(times), ms(0.9), ms(0.99), 1000 * times[-1], loris.opened - count))
