#!/usr/bin/env bash
# Builds the release binary and starts the player from the repository root, so that the shipped
# skins/ and library/ folders are served. Extra arguments go to the player (try --help).
set -euo pipefail
cd "$(dirname "$0")/.."
# The page's scripts are bundled by esbuild: the one package-lock.json pins, else one on PATH.
if [ ! -x node_modules/.bin/esbuild ] && ! command -v esbuild >/dev/null; then
  if command -v npm >/dev/null; then
    echo "Installing esbuild, the page's bundler, as package-lock.json pins it (npm ci --omit=dev)" >&2
    npm ci --omit=dev --no-audit --no-fund --loglevel=error
  else
    echo "play.sh needs esbuild to bundle the page: apt-get install esbuild (as root), or install node and npm" >&2
    exit 1
  fi
fi
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" >/dev/null
exec build/release/lagoon-07-dub "$@"
