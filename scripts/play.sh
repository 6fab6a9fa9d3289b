#!/usr/bin/env bash
# Builds the release binary and starts the player from the repository root, so that the shipped
# skins/ and library/ folders are served. Extra arguments go to the player (try --help).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" >/dev/null
exec build/release/lagoon-07-dub "$@"
