"""Prints bench/run.sh's table: medians of the rounds, ratios, and the goals met or missed.
   report.py RESULTS TRACK_BYTES CPUS SERVER_CPU CLIENT_CPUS THREADS ROUNDS SECONDS CONNECTIONS"""
import statistics
import sys
from collections import defaultdict

results, track_bytes, cpus, server_cpu, client_cpus, threads, rounds, secs, conns = sys.argv[1:]
track_bytes = int(track_bytes)
rate = defaultdict(list)    # (tool, target, server) -> answers/s of each round
errors = defaultdict(int)
page = defaultdict(list)
cpu = defaultdict(list)     # (target, server) -> server CPU microseconds per answer under wrk
syscalls = {}               # server -> system calls per page answer
stall = defaultdict(dict)   # server -> stalled clients -> (median ms, max ms) of a photo
slowloris = {}              # median, p90, p99, max ms of a page while 2,000 slowloris clients hold the player
other = {}
for line in open(results):
    f = line.split()
    if f[0] in ("wrk", "ab"):
        rate[tuple(f[0:3])].append(float(f[3]))
        errors[tuple(f[0:3])] += int(f[4])
    elif f[0] == "cpu":
        cpu[(f[1], f[2])].append(float(f[3]))
    elif f[0] == "page":
        page[f[1]].append(float(f[2]))
    elif f[0] == "syscalls":
        syscalls[f[2]] = float(f[3])
    elif f[0] == "stall":
        stall[f[1]][int(f[2])] = (float(f[3]), float(f[4]))
    elif f[0] == "slowloris":  # slowloris N median MS p90 MS p99 MS max MS (reconnects N)
        slowloris = {f[i]: float(f[i + 1]) for i in (2, 4, 6, 8)}
    else:
        other[f[0]] = [float(v) for v in f[2:]]


def med(tool, target, server):
    v = rate.get((tool, target, server))
    return statistics.median(v) if v else float("nan")


import os
print(f"lagoon-07-dub bench at {os.environ.get('REVISION', '?')}: {cpus} cpus; servers on cpu {server_cpu}; wrk {threads} threads on cpus {client_cpus},"
      f" {conns} connections, {secs} s a run, Connection: close; ab concurrency 1; median of {rounds} interleaved rounds")
print()
print(f"{'answers/s':<14}{'lagoon':>10}{'nginx':>10}{'bare loop':>11}{'vs nginx':>10}{'vs bare':>9}{'errors':>8}")
ratios = {}
for tool in ("wrk", "ab"):
    for target in ("page", "photo", "track"):
        l, n, b = (med(tool, target, s) for s in ("lagoon", "nginx", "bare"))
        ratios[(tool, target)] = (l / n, l / b)
        e = sum(errors[(tool, target, s)] for s in ("lagoon", "nginx", "bare"))
        print(f"{tool + ' ' + target:<14}{l:>10.0f}{n:>10.0f}{b:>11.0f}{l / n:>9.2f}x{l / b:>8.2f}x{e:>8}")
print()
print(f"{'server CPU us/answer':<22}{'lagoon':>8}{'nginx':>8}{'bare loop':>11}   (wrk; lower is better)")
for target in ("page", "photo", "track"):
    l, n, b = (statistics.median(cpu[(target, s)]) for s in ("lagoon", "nginx", "bare"))
    print(f"{target:<22}{l:>8.1f}{n:>8.1f}{b:>11.1f}")
print()
print(f"system calls per page answer (strace -c -f, 1000 sequential): "
      + ", ".join(f"{s} {syscalls[s]:.3f}" for s in ("lagoon", "nginx", "bare") if s in syscalls))
print(f"{'photo ms while N stall':<24}" + "".join(f"{'N=' + str(n):>16}" for n in sorted(stall["lagoon"])) + "   (median / max of 20; 5000 = no answer in 5 s)")
for s in ("lagoon", "nginx", "bare"):
    print(f"{s:<24}" + "".join(f"{stall[s][n][0]:>8.1f} /{stall[s][n][1]:>6.1f}" for n in sorted(stall[s])))
if slowloris:
    print("page ms while 2,000 slowloris clients hold the player: "
          + ", ".join(f"{k} {slowloris[k]:.1f}" for k in ("median", "p90", "p99", "max")))
print()
mb = track_bytes / 1e9
print(f"5 MiB track, wrk: lagoon {med('wrk', 'track', 'lagoon') * mb:.2f} GB/s, "
      f"read-whole-then-send ceiling (bare loop) {med('wrk', 'track', 'bare') * mb:.2f} GB/s, "
      f"nginx (sendfile) {med('wrk', 'track', 'nginx') * mb:.2f} GB/s")

start_med, start_min, start_max, starts = other["startup"]
start_med, start_min, start_max = (v / 1000 for v in (start_med, start_min, start_max))
idle_kib, served_kib = other["rss"]
_, huge_kib = other["rss300"]
stripped, unstripped = other["size"]
print(f"start-up, exec to first connect: {start_med:.2f} ms median of {starts:.0f} (min {start_min:.2f}, max {start_max:.2f})")
print(f"peak resident size: {idle_kib / 1024:.2f} MiB idle, {served_kib / 1024:.2f} MiB after one 5 MiB track, "
      f"{huge_kib / 1024:.2f} MiB after a 300 MB file")
print(f"binary: {stripped / 1024:.1f} KiB stripped ({unstripped / 1024:.1f} KiB as built)")
fcp = statistics.median(page["fcp"])
load = statistics.median(page["load"])
draw = page["draw"]
draw_mean = statistics.fmean(draw)
draw_p95 = sorted(draw)[int(0.95 * (len(draw) - 1))]
print(f"page (median of {len(page['fcp'])} fresh loads): first contentful paint {fcp:.1f} ms, load event {load:.1f} ms")
print(f"visualizer with the track playing, {len(draw)} frames: {draw_mean:.3f} ms mean, "
      f"{statistics.median(draw):.3f} median, {draw_p95:.3f} p95 of script per frame")
dubdraw = page.get("dubdraw", [])
dubscript = page.get("dubscript", [])
if dubdraw:
    print(f"the same with every dub effect on, {len(dubdraw)} frames: {statistics.fmean(dubdraw):.3f} ms mean draw, "
          f"{statistics.median(dubscript):.3f} ms of all page script per frame")
print()

goals = [
    ("page answers/s >= 1.9 x nginx", ratios[("wrk", "page")][0], 1.9),
    ("photo answers/s >= 1.9 x nginx", ratios[("wrk", "photo")][0], 1.9),
    ("page answers/s >= 1.0 x bare loop", ratios[("wrk", "page")][1], 1.0),
    ("photo answers/s >= 1.0 x bare loop", ratios[("wrk", "photo")][1], 1.0),
    ("page, concurrency 1 >= 1.1 x bare loop", ratios[("ab", "page")][1], 1.1),
    ("photo, concurrency 1 >= 1.1 x bare loop", ratios[("ab", "photo")][1], 1.1),
    ("track >= 0.9 x nginx (sendfile)", ratios[("wrk", "track")][0], 0.9),
    ("track >= 0.9 x read-whole ceiling", ratios[("wrk", "track")][1], 0.9),
]
print("goals")
for name, v, want in goals:
    print(f"  {name:<38}{v:>7.2f}x  {'met' if v >= want else 'MISSED'}")
for name, v, want, unit in [
    ("start-up <= 5 ms", start_med, 5, "ms"),
    ("system calls per page answer <= 5", syscalls.get("lagoon", float("nan")), 5, ""),
    ("photo while clients stall <= 50 ms", max(v[1] for v in stall["lagoon"].values()), 50, "ms"),
    ("page p99, 2,000 slowloris <= 50 ms", slowloris.get("p99", float("nan")), 50, "ms"),
    ("300 MB file: peak <= 8 MiB above idle", (huge_kib - idle_kib) / 1024, 8, "MiB"),
    ("idle resident size <= 2 MiB", idle_kib / 1024, 2, "MiB"),
    ("first contentful paint <= 100 ms", fcp, 100, "ms"),
    ("visualizer <= 0.5 ms a frame", draw_mean, 0.5, "ms"),
] + ([("every effect on: script <= 0.5 ms a frame", statistics.median(dubscript), 0.5, "ms")] if dubscript else []):
    print(f"  {name:<38}{v:>7.2f}{unit:<3} {'met' if v <= want else 'MISSED'}")
