#!/usr/bin/env bash
# Installs what the tests need (Debian packages, npm packages from the lockfile), builds the CI
# preset and runs every test. This is the command CI runs on a fresh machine.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t packages < <(grep -v '^\s*\(#\|$\)' scripts/apt-packages.txt | sort -u)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  as_root=()
  [ "$(id -u)" = 0 ] || as_root=(sudo -n)
  echo "Installing: ${missing[*]}"
  "${as_root[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
npm ci --no-audit --no-fund --loglevel=error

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
suite ctest --preset ci

# --- Sanitizers and fuzzing ---
# Every C++ unit and every binary-level test again under AddressSanitizer and UndefinedBehaviorSanitizer,
# then each libFuzzer target from its seed corpus for a bounded time; any finding fails the run.
cmake --preset asan
cmake --build --preset asan -j "$(nproc)"
suite ctest --preset asan --no-tests=error -R '^(unit|binary)\.'
cmake --preset fuzz
cmake --build --preset fuzz -j "$(nproc)"
suite ctest --test-dir build/fuzz/fuzz --no-tests=error --output-on-failure -j 2
exit $status
