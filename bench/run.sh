#!/usr/bin/env bash
# The player's performance beside the servers a user would pick instead, in one run:
#   bench/run.sh     (ROUNDS=5 SECONDS_PER_RUN=3 CONNECTIONS=64 LOADS=10 FRAMES=300 STARTS=50 by default)
# Builds the release binary and the bare-loop ceiling (bench/bareloop.c), starts both and
# nginx (one worker, access_log off, keepalive_timeout 0) on one core, serving the same page,
# photo and 5 MiB track, and prints medians of interleaved rounds with ratios; then system calls
# per page answer, a photo's latency while clients stall on a 60 MB file, and peak memory while
# a 300 MB file is served. Needs the Debian packages nginx-light (or nginx), wrk,
# apache2-utils, strace, chromium and the repository's node_modules (npm ci). Not part of the
# test suite: figures depend on the machine.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
ROUNDS=${ROUNDS:-5}
SECS=${SECONDS_PER_RUN:-3}
LOADS=${LOADS:-10}
FRAMES=${FRAMES:-300}
STARTS=${STARTS:-50}
CONNS=${CONNECTIONS:-64}
for tool in wrk ab nginx taskset cc node chromium python3 strace curl; do
  command -v "$tool" >/dev/null || { echo "bench: $tool not found (apt-get install wrk apache2-utils nginx-light strace curl chromium)" >&2; exit 1; }
done

# Cores: the servers share one, the load generators get up to four others.
CPUS=$(nproc)
SERVER_CPU=$((CPUS > 1 ? 1 : 0))
if ((CPUS >= 6)); then CLIENT_CPUS=2-5; THREADS=4
elif ((CPUS >= 3)); then CLIENT_CPUS=2-$((CPUS - 1)); THREADS=$((CPUS - 2))
else CLIENT_CPUS=0; THREADS=1; fi
CLIENT_FIRST=${CLIENT_CPUS%%-*}

echo "== building (release preset)" >&2
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
BIN=$ROOT/build/release/lagoon-07-dub
PAGE=$ROOT/build/release/generated/embedded_page.h.txt
PHOTO=$ROOT/assets/vinyl-05.jpg

WORK=$(mktemp -d /tmp/lagoon-bench.XXXXXX)
chmod 755 "$WORK"  # nginx workers run as nobody
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  if [[ -f $WORK/nginx/nginx.pid ]]; then kill "$(cat "$WORK/nginx/nginx.pid")" 2>/dev/null || true; fi
  sleep 0.2
  rm -rf "$WORK"
}
trap cleanup EXIT

cc -O2 -DPAGE_FILE="\"$PAGE\"" -DPHOTO_FILE="\"$PHOTO\"" -o "$WORK/bareloop" "$ROOT/bench/bareloop.c"
cc -O2 -o "$WORK/startup" "$ROOT/bench/startup.c"

# One scratch library with a 5 MiB track made of the shipped ones; the same bytes for nginx.
TRACK=bench-5mib.mp3
TRACK_BYTES=$((5 * 1024 * 1024))
mkdir -p "$WORK/run/library" "$WORK/www/skins" "$WORK/www/library" "$WORK/bin" "$WORK/nginx"
for _ in 1 2 3 4 5 6; do cat "$ROOT"/library/*.mp3; done | head -c $TRACK_BYTES > "$WORK/run/library/$TRACK" || true
[[ $(stat -c %s "$WORK/run/library/$TRACK") == "$TRACK_BYTES" ]] || { echo "bench: library/ is too small for a 5 MiB track" >&2; exit 1; }
cp "$WORK/run/library/$TRACK" "$WORK/www/library/$TRACK"
# Sparse: what they hold does not matter, only how long they take to send.
STALL_TRACK=bench-60mb.mp3 HUGE_TRACK=bench-300mb.mp3
for f in "$WORK/run/library/$STALL_TRACK" "$WORK/www/library/$STALL_TRACK"; do truncate -s 60M "$f"; done
truncate -s 300M "$WORK/run/library/$HUGE_TRACK"
cp "$PAGE" "$WORK/www/player.html"
cp "$PHOTO" "$WORK/www/skins/vinyl-05.jpg"
ln -s /bin/true "$WORK/bin/xdg-open"  # the player asks for a browser at start-up

P_LAGOON=18765 P_BARE=18766 P_NGINX=18767 P_START=18768 P_RSS=18769
cat > "$WORK/nginx/nginx.conf" <<EOF
worker_processes 1;
daemon on;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_timeout 0;
  sendfile on;
  tcp_nopush on;
  client_body_temp_path $WORK/nginx/body;
  proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi;
  uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
  types { text/html html; image/jpeg jpg; audio/mpeg mp3; }
  charset utf-8;
  charset_types text/html;
  server {
    listen 127.0.0.1:$P_NGINX;
    root $WORK/www;
    add_header Cache-Control "public, max-age=86400";
  }
}
EOF

wait_port() {
  for _ in $(seq 200); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.02
  done
  echo "bench: nothing listens on port $1" >&2; exit 1
}

echo "== starting the servers on cpu $SERVER_CPU (load from cpus $CLIENT_CPUS, $THREADS wrk threads, $CONNS connections)" >&2
(cd "$WORK/run" && exec env -u MP3_LIBRARY_DIR -u MP3_SKINS_DIR PATH="$WORK/bin:$PATH" \
  taskset -c $SERVER_CPU "$BIN" --port $P_LAGOON >/dev/null) &
PIDS+=($!)
(cd "$WORK/run" && exec taskset -c $SERVER_CPU "$WORK/bareloop" $P_BARE >/dev/null) &
PIDS+=($!)
taskset -c $SERVER_CPU nginx -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" -g "worker_cpu_affinity auto;" 2>/dev/null ||
  taskset -c $SERVER_CPU nginx -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf"
for p in $P_LAGOON $P_BARE $P_NGINX; do wait_port $p; done

url() {  # server target
  local port
  case $1 in lagoon) port=$P_LAGOON ;; bare) port=$P_BARE ;; nginx) port=$P_NGINX ;; esac
  case $2 in page) echo "http://127.0.0.1:$port/player.html" ;;
             photo) echo "http://127.0.0.1:$port/skins/vinyl-05.jpg" ;;
             track) echo "http://127.0.0.1:$port/library/$TRACK" ;; esac
}

# The same bytes from every server, or the comparison means nothing.
for s in lagoon bare nginx; do
  for t in page photo track; do
    python3 - "$(url $s $t)" "$WORK" "$t" "$TRACK" <<'EOF'
import sys, urllib.request
url, work, target, track = sys.argv[1:]
want = {"page": "www/player.html", "photo": "www/skins/vinyl-05.jpg", "track": "www/library/" + track}[target]
body = urllib.request.urlopen(url, timeout=10).read()
if body != open(f"{work}/{want}", "rb").read():
    sys.exit(f"bench: {url} does not serve the expected bytes")
EOF
  done
done

mkdir -p "$ROOT/build/bench"
RESULTS=$ROOT/build/bench/results.txt  # kept after the run
: > "$RESULTS"
: > "$ROOT/build/bench/wrk.log"  # wrk's own output, for the kinds of socket errors
SERVERS=(lagoon nginx bare)
declare -A PID_OF=([lagoon]=${PIDS[0]} [bare]=${PIDS[1]} [nginx]=$(pgrep -P "$(cat "$WORK/nginx/nginx.pid")" | head -1))
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }  # user + system time of a process
TICK=$(getconf CLK_TCK)
for ((r = 0; r < ROUNDS; r++)); do
  echo "== round $((r + 1)) of $ROUNDS" >&2
  for t in page photo track; do
    for ((k = 0; k < 3; k++)); do  # a different server goes first each round
      s=${SERVERS[$(((k + r) % 3))]}
      c0=$(cpu_ticks ${PID_OF[$s]})
      out=$(taskset -c $CLIENT_CPUS wrk -t$THREADS -c$CONNS -d${SECS}s -H 'Connection: close' "$(url $s $t)")
      c1=$(cpu_ticks ${PID_OF[$s]})
      rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
      errs=$(awk '/Socket errors/ {gsub(",", ""); n += $4 + $6 + $8 + $10} /Non-2xx/ {n += $5} END {print n + 0}' <<<"$out")
      answers=$(awk '/requests in/ {print $1}' <<<"$out")
      printf '== %s %s, round %d\n%s\n' "$s" "$t" $((r + 1)) "$out" >> "$ROOT/build/bench/wrk.log"
      echo "wrk $t $s $rps ${errs:-0}" >> "$RESULTS"
      echo "cpu $t $s $(awk -v d=$((c1 - c0)) -v n="$answers" -v hz=$TICK 'BEGIN {print d / hz / n * 1e6}')" >> "$RESULTS"
    done
  done
  for t in page photo track; do
    n=$([[ $t == track ]] && echo 300 || echo 3000)
    for ((k = 0; k < 3; k++)); do
      s=${SERVERS[$(((k + r) % 3))]}
      out=$(taskset -c $CLIENT_FIRST ab -q -n $n -c 1 "$(url $s $t)" 2>&1)
      rps=$(awk '/^Requests per second:/ {print $4}' <<<"$out")
      errs=$(awk '/^Failed requests:/ {n += $3} /^Non-2xx/ {n += $3} END {print n + 0}' <<<"$out")
      echo "ab $t $s $rps ${errs:-0}" >> "$RESULTS"
    done
  done
done

echo "== start-up, memory, size" >&2
start=$(cd "$WORK/run" && env -u MP3_LIBRARY_DIR PATH="$WORK/bin:$PATH" \
  "$WORK/startup" $P_START "$STARTS" $SERVER_CPU $CLIENT_FIRST -- "$BIN" --port $P_START)
echo "startup lagoon $start" >> "$RESULTS"

hwm() { awk '/^VmHWM:/ {print $2}' "/proc/$1/status"; }
(cd "$WORK/run" && exec env -u MP3_LIBRARY_DIR PATH="$WORK/bin:$PATH" "$BIN" --port $P_RSS >/dev/null) &
PIDS+=($!)
wait_port $P_RSS
sleep 0.2
idle=$(hwm "${PIDS[-1]}")
ab -q -n 1 "http://127.0.0.1:$P_RSS/library/$TRACK" >/dev/null 2>&1
served=$(hwm "${PIDS[-1]}")
echo "rss lagoon $idle $served" >> "$RESULTS"
curl -s -o /dev/null "http://127.0.0.1:$P_RSS/library/$HUGE_TRACK"
huge=$(hwm "${PIDS[-1]}")
echo "rss300 lagoon $idle $huge" >> "$RESULTS"
strip -o "$WORK/stripped" "$BIN"
echo "size lagoon $(stat -c %s "$WORK/stripped") $(stat -c %s "$BIN")" >> "$RESULTS"

echo "== system calls per page answer (strace -c -f, 1000 sequential answers)" >&2
for s in lagoon nginx bare; do
  strace -c -f -q -o "$WORK/strace.$s" -p "${PID_OF[$s]}" &
  tracer=$!
  sleep 1  # attached
  ab -q -n 1000 -c 1 "$(url $s page)" >/dev/null 2>&1
  kill -INT $tracer
  wait $tracer || true
  echo "syscalls page $s $(awk '$NF == "total" {print $4 / 1000}' "$WORK/strace.$s")" >> "$RESULTS"
done

echo "== a photo while 1, 4 and 16 clients stall on a 60 MB file" >&2
for s in lagoon nginx bare; do
  port=$(url $s page | sed 's|http://127.0.0.1:\([0-9]*\)/.*|\1|')
  python3 "$ROOT/bench/stall.py" "$port" "/library/$STALL_TRACK" /skins/vinyl-05.jpg 1 4 16 | sed "s/^stall/stall $s/" >> "$RESULTS"
done

echo "== the page while 2,000 slowloris clients hold the connections (the player alone)" >&2
port=$(url lagoon page | sed 's|http://127.0.0.1:\([0-9]*\)/.*|\1|')
python3 "$ROOT/bench/slowloris.py" "$port" 2000 15 500 >> "$RESULTS"

echo "== the page in headless Chromium ($LOADS loads, $FRAMES visualizer frames)" >&2
LAGOON_BIN=$BIN NODE_PATH=$ROOT/node_modules node "$ROOT/bench/page.mjs" "$LOADS" "$FRAMES" | sed 's/^/page /' >> "$RESULTS"

REVISION="$(git -C "$ROOT" rev-parse --short HEAD)$(git -C "$ROOT" diff --quiet HEAD -- src web assets || echo +changes)" \
  python3 "$ROOT/bench/report.py" "$RESULTS" "$TRACK_BYTES" "$(nproc)" "$SERVER_CPU" "$CLIENT_CPUS" "$THREADS" "$ROUNDS" "$SECS" "$CONNS"
