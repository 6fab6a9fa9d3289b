#!/bin/sh
# Remakes every skin photo byte for byte:
#   assets/vinyl-05.jpg   the default skin, rendered by POV-Ray from tools/skins/vinyl-05.pov
#   skins/<name>.jpg      the other 99 skins, painted by tools/skins/paint.py
# Both painters use fixed seeds, so the same tools give the same bytes. Every
# picture is written as a binary PPM and encoded by libjpeg-turbo's cjpeg:
# baseline JFIF 1.01, no density unit with 1:1, 640x400, YCbCr 4:2:0, at
# most 80 KiB: at the highest quality from 95 down that stays within 56 KiB,
# or, for a busy picture, the highest from 84 down that fits in 80 KiB (a
# dark, smooth picture shows 8x8 blocks at lower qualities).
# Needs the Debian packages povray, libjpeg-turbo-progs and python3-numpy.
# Usage, from anywhere:  tools/make-skins.sh [name ...]   (no names: all 100)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

encode() { # encode PPM QUALITY OUT: from QUALITY down until OUT is small enough
  q=$2
  while :; do
    cjpeg -quality "$q" -sample 2x2,1x1,1x1 -optimize -outfile "$3" "$1"
    n=$(wc -c <"$3")
    [ "$n" -le 57344 ] || { [ "$q" -le 84 ] && [ "$n" -le 81920 ]; } || [ "$q" -le 50 ] && break
    q=$((q - 1))
  done
}

want() { # want NAME: true when NAME was asked for (or nothing was)
  [ -z "$names" ] && return 0
  case " $names " in *" $1 "*) return 0 ;; esac
  return 1
}
names="$*"
# one thread: the same bytes whatever the machine's core count
export OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1

if want vinyl-05; then
  mkdir -p "$root/assets"
  if ! (cd "$work" && povray +I"$root/tools/skins/vinyl-05.pov" +O"$work/vinyl-05.ppm" +FP \
      +W640 +H400 +A0.1 +AM2 +R2 -D -V -GA >"$work/povray.log" 2>&1); then
    cat "$work/povray.log" >&2
    exit 1
  fi
  encode "$work/vinyl-05.ppm" 95 "$root/assets/vinyl-05.jpg"
  echo "assets/vinyl-05.jpg"
fi

if [ "$names" != vinyl-05 ]; then
  mkdir -p "$root/skins"
  /usr/bin/python3 "$root/tools/skins/paint.py" "$work" $names >"$work/painted"
  while read -r name quality; do
    encode "$work/$name.ppm" "$quality" "$root/skins/$name.jpg"
    rm -f "$work/$name.ppm"
    echo "skins/$name.jpg"
  done <"$work/painted"
fi
