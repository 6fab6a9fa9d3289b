#!/bin/sh
# Remakes the six demo tracks in library/ byte for byte.
#
#   tools/make-tracks.sh            (needs g++ and lame)
#
# tools/tracks/dubsynth.cpp renders each track as 44.1 kHz 16-bit stereo WAV
# of 3 to 4 minutes (fixed seeds, about -16 LUFS, sample peaks under -3.4 dBFS);
# lame encodes it at 128 kbit/s CBR with fixed options and writes the ID3v2
# tags: title, artist, album "Lagoon 07", genre "Reggae", track number.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

g++ -std=c++17 -O2 -ffp-contract=off -o "$work/dubsynth" "$root/tools/tracks/dubsynth.cpp"
mkdir -p "$root/library"

# number|file|title|artist, in playlist order
while IFS='|' read -r n file title artist; do
    "$work/dubsynth" "$n" "$work/$n.wav"
    lame --quiet --noreplaygain -b 128 --cbr -q 2 -m j \
        --id3v2-only --tt "$title" --ta "$artist" --tl "Lagoon 07" --tg Reggae --tn "$n/6" \
        "$work/$n.wav" "$root/library/$file"
done <<'TRACKS'
1|island-morning-kaya-roots.mp3|Island Morning|Kaya Roots
2|dub-plate-special-king-echo.mp3|Dub Plate Special|King Echo
3|palm-tree-radio-the-skylarks.mp3|Palm Tree Radio|The Skylarks
4|slow-tide-marley-avenue.mp3|Slow Tide|Marley Avenue
5|golden-dub-zion-sound.mp3|Golden Dub|Zion Sound
6|beach-shack-blues-coral-reef-band.mp3|Beach Shack Blues|Coral Reef Band
TRACKS
