#!/usr/bin/env python3
"""The music library at scale:  python3 bench/library.py [TRACKS] [FOLDERS] [ROUNDS] [BINARY]

Makes a library of TRACKS small tagged MP3 files (an ID3v2 tag and one silent frame, about 300
bytes each) in FOLDERS folders of Artist/Album form with a cover in each, once, under
build/bench/library-TRACKS-FOLDERS; starts the release binary (build it with `cmake --preset
release && cmake --build --preset release`) with --music on it, and prints per round and as
medians:
  - the time of a rescan with a warm cache, from the POST to the index that says it has ended,
  - the time and size of GET /api/library,
  - the embedded photo's latency while a rescan runs (median and worst of the fetches meanwhile),
  - the server's resident memory after it all, and its peak, beside 16 MiB + 300 bytes per track.
The rescan's end is watched with HEAD /api/library: the same index is one byte longer when it says
"scanning":false than with "scanning":true. Not part of the test suite: figures depend on the
machine and its load, which it prints too.
"""
import os
import re
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "binary"))
from loopback import exchange, free_port, status  # noqa: E402

TRACKS = int(sys.argv[1]) if len(sys.argv) > 1 else 20000
FOLDERS = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 5
BIN = sys.argv[4] if len(sys.argv) > 4 else os.path.join(ROOT, "build/release/lagoon-07-dub")

# A silent MPEG-1 layer III frame (128 kb/s, 44.1 kHz): 417 bytes, its header and zeros.
FRAME = b"\xff\xfb\x90\x00" + bytes(413)


def id3(title, artist, album, track):
    def frame(name, text):
        data = b"\x03" + text.encode("utf-8")
        return name + len(data).to_bytes(4, "big") + b"\x00\x00" + data
    body = frame(b"TIT2", title) + frame(b"TPE1", artist) + frame(b"TALB", album) + frame(b"TRCK", str(track))
    size = len(body)
    syncsafe = bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])
    return b"ID3\x04\x00\x00" + syncsafe + body


def make_library():
    folder = os.path.join(ROOT, "build", "bench", "library-%d-%d" % (TRACKS, FOLDERS))
    done = os.path.join(folder, ".made")
    if os.path.exists(done):
        return folder
    per = (TRACKS + FOLDERS - 1) // FOLDERS
    made = 0
    for f in range(FOLDERS):
        album = os.path.join(folder, "Artist %04d" % (f // 10), "Album %04d" % f)
        os.makedirs(album, exist_ok=True)
        with open(os.path.join(album, "cover.jpg"), "wb") as out:
            out.write(b"\xff\xd8\xff\xe0 a cover \xff\xd9")
        for t in range(per):
            if made == TRACKS:
                break
            name = "%02d Song number %d of album %d.mp3" % (t + 1, t + 1, f)
            with open(os.path.join(album, name), "wb") as out:
                out.write(id3("Song %d" % made, "Artist %d" % (f // 10), "Album %d" % f, t + 1) + FRAME)
            made += 1
    open(done, "w").close()
    return folder


def head_length(answer):
    return int(re.search(rb"\r\nContent-Length: (\d+)\r\n", answer).group(1))


def main():
    if not os.path.exists(BIN):
        sys.exit("bench: %s not found (cmake --preset release && cmake --build --preset release)" % BIN)
    t0 = time.monotonic()
    music = make_library()
    made = time.monotonic() - t0
    home = os.path.join(ROOT, "build", "bench", "library-home")
    os.makedirs(home, exist_ok=True)
    port = free_port()
    env = {"PATH": os.path.join(ROOT, "tests", "stub") + ":/usr/bin:/bin", "HOME": home,
           "XDG_CONFIG_HOME": os.path.join(home, ".config")}
    p = subprocess.Popen([BIN, "--port", str(port), "--music", music], env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    key = re.search(rb"&key=([0-9a-f]{32}) ", p.stdout.readline()).group(1)
    host = b"Host: 127.0.0.1:%d\r\nCookie: lagoon-key=%s\r\n" % (port, key)
    head = b"HEAD /api/library HTTP/1.1\r\n" + host + b"\r\n"
    get = b"GET /api/library HTTP/1.1\r\n" + host + b"\r\n"
    rescan = b"POST /api/library/rescan HTTP/1.1\r\n" + host + b"Content-Length: 0\r\n\r\n"
    photo = b"GET /skins/vinyl-05.jpg HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % port
    try:
        # The first scan (a cold cache, if the library was just made) ends when the index is whole.
        while b'"scanning":false' not in exchange(port, get)[:400]:
            time.sleep(0.01)
        body = exchange(port, get).partition(b"\r\n\r\n")[2]
        assert body.count(b'"path"') >= TRACKS, "the index holds %d tracks" % body.count(b'"path"')
        whole = head_length(exchange(port, head))
        rows = []
        for _ in range(ROUNDS):
            start = time.monotonic()
            exchange(port, rescan)
            latencies = []
            while head_length(exchange(port, head)) != whole:
                t = time.monotonic()
                exchange(port, photo)
                latencies.append(time.monotonic() - t)
            scan = time.monotonic() - start
            gets = []
            for _ in range(5):
                t = time.monotonic()
                size = len(exchange(port, get).partition(b"\r\n\r\n")[2])
                gets.append(time.monotonic() - t)
            rows.append((scan, statistics.median(gets), size,
                         statistics.median(latencies) if latencies else 0, max(latencies) if latencies else 0,
                         len(latencies)))
            print("round: rescan %.3f s, /api/library %.1f ms and %.2f MB, photo during the scan: median %.1f ms, "
                  "worst %.1f ms (%d fetches)" % (scan, rows[-1][1] * 1e3, size / 1e6, rows[-1][3] * 1e3,
                                                  rows[-1][4] * 1e3, rows[-1][5]))
        rss, peak = status(p.pid, "VmRSS"), status(p.pid, "VmHWM")
    finally:
        p.kill()
        p.wait()
    budget = 16 * 1024 * 1024 + 300 * TRACKS
    load = os.getloadavg()
    print()
    print("library: %d tracks in %d folders (made in %.1f s); %d cores, load %.2f %.2f %.2f" %
          (TRACKS, FOLDERS, made, os.cpu_count(), *load))
    med = lambda i: statistics.median(r[i] for r in rows)
    print("rescan, warm cache:        %.3f s (goal <= 1 s)" % med(0))
    print("GET /api/library:          %.1f ms (goal <= 200 ms), %.2f MB (goal <= 4 MB)" % (med(1) * 1e3, med(2) / 1e6))
    print("photo during a rescan:     median %.1f ms, worst %.1f ms (goal <= 50 ms)" %
          (med(3) * 1e3, max(r[4] for r in rows) * 1e3))
    print("resident memory:           %.1f MiB now, %.1f MiB peak (goal <= %.1f MiB)" %
          (rss / 2**20, peak / 2**20, budget / 2**20))


if __name__ == "__main__":
    main()
