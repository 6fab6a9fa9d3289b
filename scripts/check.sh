#!/usr/bin/env bash
# Installs what the tests need (Debian packages, npm packages from the lockfile), builds the CI
# preset and runs every test. This is the command CI runs on a fresh machine.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t packages < <(grep -v '^\s*\(#\|$\)' scripts/apt-packages.txt)
# The sanitizer runtime of the fuzz and asan builds must be the one of the clang++ they compile
# with: the installed one's version, else the one that goes with the default clang being installed.
clang_major=$(clang++ -dumpversion 2>/dev/null | cut -d. -f1 || true)
if [ -n "$clang_major" ]; then
  packages+=("libclang-rt-$clang_major-dev")
else
  packages+=(libclang-rt-dev)
fi
mapfile -t packages < <(printf '%s\n' "${packages[@]}" | sort -u)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    as_root=()
  elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    as_root=(sudo -n)
  else
    cat >&2 <<EOF
check.sh needs these Debian packages, which are not installed:
  ${missing[*]}
It installs them itself only as root or with passwordless sudo. Install them as root, then run it again:
  apt-get update && apt-get install --no-install-recommends ${missing[*]}
EOF
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  # Another apt or dpkg may be at work: install waits for the dpkg lock; update does not wait for
  # the lock of the package lists, so it is tried again while that is held.
  wait_lock=(-o DPkg::Lock::Timeout=600)
  for _ in $(seq 60); do
    rc=0
    out=$("${as_root[@]}" apt-get "${wait_lock[@]}" update -qq 2>&1) || rc=$?
    if [ $rc -eq 0 ] || ! grep -q 'Could not get lock' <<<"$out"; then break; fi
    sleep 10
  done
  [ -z "$out" ] || printf '%s\n' "$out" >&2
  [ $rc -eq 0 ] || exit $rc
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get "${wait_lock[@]}" install -y -qq --no-install-recommends \
    "${missing[@]}"
fi
if ! command -v npm >/dev/null; then
  echo "check.sh needs node and npm (Node.js 18 or later) on PATH for the browser tests" >&2
  exit 1
fi
npm ci --no-audit --no-fund --loglevel=error

# Every process the tests start carries this mark in its environment, so those still running
# once the tests are through can be told from everyone else's.
export LAGOON_TEST_RUN="check.sh-$$-$(date +%s%N)"
# Fails naming each marked process that outlives the tests (a player, a browser, strace, ...),
# after giving them 5 s to end, and then kills them.
survivors() {
  local left=() found=() f pid
  for _ in 1 2 3 4 5 6; do
    left=()
    # One grep over every process's environment (NUL-separated lines); it finds itself too,
    # which has ended once it has answered, so each one found is looked at again.
    mapfile -t found < <(grep -lsxzF "LAGOON_TEST_RUN=$LAGOON_TEST_RUN" /proc/[0-9]*/environ)
    for f in "${found[@]}"; do
      pid=${f#/proc/}
      pid=${pid%/environ}
      [ "$pid" != $$ ] && [ "$pid" != "$BASHPID" ] || continue
      grep -qsxzF "LAGOON_TEST_RUN=$LAGOON_TEST_RUN" "$f" || continue  # gone (a zombie has no environment)
      left+=("$pid $(cat "/proc/$pid/comm" 2>/dev/null): $(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | cut -c1-160)")
    done
    [ ${#left[@]} -gt 0 ] || return 0
    sleep 1
  done
  echo "Left running by the tests:" >&2
  printf '  %s\n' "${left[@]}" >&2
  for f in "${left[@]}"; do kill -KILL "${f%% *}" 2>/dev/null || true; done
  return 1
}

# Each suite runs even when an earlier one failed, so one run shows every failure; the status
# is the first failure's.
status=0
suite() {
  local rc=0
  "$@" || rc=$?
  if [ $rc -ne 0 ]; then
    echo "FAILED ($rc): $*" >&2
    [ $status -ne 0 ] || status=$rc
  fi
}

cmake --preset ci
cmake --build --preset ci -j "$(nproc)"
# Every core: most of the time goes to the browser tests, each a browser of its own.
# The browser cases wait for the page to follow its events, but a few time the page against the
# wall clock (a seek into an hour-long track that plays within 150 ms, a skin that shows within
# 1 s), which a machine loaded by other work can miss; such a test is run once more, and one that
# fails twice fails the run (ctest names every test that needed the second run).
suite ctest --preset ci -j "$(nproc)" --repeat until-pass:2

# --- Static checks ---
# clang-tidy over the player's sources as the ci build compiles them; .clang-tidy names the checks
# and why. Any finding fails the run.
mapfile -t sources < <(python3 -c 'import json; print("\n".join(sorted(e["file"] for e in json.load(open("build/ci/compile_commands.json")) if "/src/" in e["file"])))')
suite clang-tidy -p build/ci --quiet "${sources[@]}"
# The C++ of the tree in the style of .clang-format; `clang-format -i FILE` mends a finding.
mapfile -t formatted < <(git ls-files '*.cpp' '*.h' '*.c')
suite clang-format --dry-run -Werror "${formatted[@]}"
# ESLint over the page's modules, the tests and the bench scripts, with the rules of
# eslint.config.js (the pinned version from package-lock.json). Any finding fails the run.
suite npx --no-install eslint --max-warnings=0 web tests bench eslint.config.js

# --- Sanitizers and fuzzing ---
# Every C++ unit and every binary-level test again under AddressSanitizer and UndefinedBehaviorSanitizer,
# then each libFuzzer target from its seed corpus for a bounded time; any finding fails the run.
cmake --preset asan
cmake --build --preset asan -j "$(nproc)"
suite ctest --preset asan --no-tests=error -R '^(unit|binary)\.'
cmake --preset fuzz
cmake --build --preset fuzz -j "$(nproc)"
suite ctest --preset fuzz

# --- Nothing left behind ---
suite survivors
exit $status
