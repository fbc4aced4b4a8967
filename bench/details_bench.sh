#!/usr/bin/env bash
# The cost of file details, measured: a folder of MP3s, JPEGs (with camera data) and videos is
# scanned without and with details, warm, beside the time to read every file's first 64 KiB (what
# reading the headers costs at least); and the probe alone making the JPEGs' thumbnails. Reports
# the thumbnail file's size per thousand pictures.
#
#   bench/details_bench.sh [BUILD_DIR] [MP3S] [JPEGS] [VIDEOS]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
mp3s="${2:-2000}"
jpegs="${3:-2000}"
videos="${4:-50}"
cli="$build/tavrel-cli"
probe="$build/tavrel-probe"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME" "$work/vol/music" "$work/vol/photos" "$work/vol/video" "$work/src"

# One of each, then copies: every copy is a file of its own (no links).
ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=440:duration=30" -b:a 128k \
  -metadata artist="Bench Artist" -metadata title="Bench Title" -metadata album="Bench Album" \
  -metadata date=2003 -metadata track=1 "$work/src/a.mp3"
convert -size 2048x1536 plasma:fractal -quality 88 "$work/src/a.jpg"
exiftool -q -overwrite_original -Make=Canon "-Model=Canon EOS 300D" \
  "-DateTimeOriginal=2004:05:17 14:03:22" "$work/src/a.jpg"
ffmpeg -nostdin -v error -f lavfi -i "testsrc=size=640x480:rate=25:duration=10" \
  -f lavfi -i "sine=duration=10" -pix_fmt yuv420p -shortest "$work/src/a.mp4"
for ((i = 0; i < mp3s; i++)); do cp "$work/src/a.mp3" "$work/vol/music/$i.mp3"; done
for ((i = 0; i < jpegs; i++)); do cp "$work/src/a.jpg" "$work/vol/photos/IMG_$i.jpg"; done
for ((i = 0; i < videos; i++)); do cp "$work/src/a.mp4" "$work/vol/video/$i.mp4"; done
bytes=$(du -sb "$work/vol" | cut -f1)
cat "$work"/vol/*/* >/dev/null # warm

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
timed() { # runs "$@" 5 times, prints the median in ms
  for _ in 1 2 3 4 5; do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
  done | median
}
scan() {
  rm -rf "$work/cat"
  "$cli" --catalogue "$work/cat/base.cdb" scan "$work/vol" --name Bench "$@"
}
headers_ms=$(timed sh -c "find '$work/vol' -type f -exec head -q -c 65536 {} + >/dev/null")
plain_ms=$(timed scan --no-details)
details_ms=$(timed scan --details)
thumbs_ms=$(timed sh -c "'$probe' '$work'/vol/photos/*.jpg")
scan --details >/dev/null 2>&1
cdt=$(stat -c %s "$work"/cat/Disc1.cdt 2>/dev/null || echo 0)
comment=$("$cli" --catalogue "$work/cat/base.cdb" tree 0 --json |
  python3 -c 'import json,sys; d=json.load(sys.stdin); print([e for e in d["Entries"] if e["Name"]=="photos"][0]["Entries"][0]["Comment"])')

echo "folder:                        $mp3s MP3s, $jpegs JPEGs (2048x1536), $videos videos; $((bytes / 1000000)) MB, warm"
echo "first 64 KiB of every file:    $headers_ms ms"
echo "scan without details:          $plain_ms ms"
echo "scan with details, thumbnails: $details_ms ms (details add $((details_ms - plain_ms)) ms)"
echo "probe alone, $jpegs JPEGs with thumbnails: $thumbs_ms ms (goal <= 10000)"
echo "Disc1.cdt:                     $cdt bytes ($((jpegs > 0 ? cdt * 1000 / jpegs / 1024 : 0)) KiB per thousand pictures)"
echo "a picture's comment:           $comment"
