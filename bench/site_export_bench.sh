#!/usr/bin/env bash
# The catalogue as one web page, measured: generates a catalogue (1 M entries by default) with
# tavrel-cli generate, stores its content files compressed (recompress), exports the page and
# reports its size against the compressed content files, the export time, and in headless
# Chromium the time until the disc list shows, until the first hits of a typed search show, and
# until a search given in the address has ended.
#
#   bench/site_export_bench.sh [BUILD_DIR] [ENTRIES] [DISCS]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
entries="${2:-1000000}"
discs="${3:-20}"
cli="$build/tavrel-cli"
driver="$here/../tests/export/site_page_driver.py"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$HOME"

per_disc=$((entries / discs))
"$cli" generate "$work/cat" --discs "$discs" --entries "$per_disc" >/dev/null
"$cli" --catalogue "$work/cat/base.cdb" recompress --limit 1 >/dev/null
content=$(cat "$work"/cat/Disc*.cdc | wc -c)
start=$(date +%s%N)
"$cli" --catalogue "$work/cat/base.cdb" export-site "$work/catalogue.html" >/dev/null
export_ms=$(( ($(date +%s%N) - start) / 1000000 ))
page=$(wc -c <"$work/catalogue.html")
echo "entries:                 $((per_disc * discs)) on $discs discs"
echo "compressed content files: $content bytes"
echo "page:                    $page bytes ($(python3 -c "print(f'{$page/$content:.2f}')") x the content files; goal <= 1.5)"
echo "export:                  $export_ms ms"

if ! command -v chromium >/dev/null && ! command -v chromium-browser >/dev/null; then
  echo "chromium is not installed: the page is not opened"
  exit 0
fi
python3 "$driver" "$work/catalogue.html" >"$work/out.json" <<'STEPS'
[{"open": "", "timeout": 120},
 {"open": "", "timeout": 120},
 {"eval": "(async () => { while (!document.body.dataset.unpackedMs) await new Promise(r => setTimeout(r, 50)); document.getElementById('q').focus(); return Number(document.body.dataset.unpackedMs); })()"},
 {"type": "mp3"},
 {"open": "q=*.mp3&min=1m", "timeout": 300}]
STEPS
python3 - "$work/out.json" <<'REPORT'
import json, sys
r = json.load(open(sys.argv[1]))
print(f"open, disc list shown:   {r[1]['page_ms']} ms after the page was asked for (first load {r[0]['page_ms']} ms; goal <= 2000)")
print(f"every disc unpacked:     {r[2]['value']} ms after the page was asked for")
print(f"typed 'mp3', first hits: {r[3]['first_ms']} ms (goal <= 300), all {r[3]['hits']} hits: {r[3]['done_ms']} ms")
print(f"#q=*.mp3&min=1m on open: {r[4]['ms']} ms to the end of the search, {len(r[4]['hits'])} hits")
print(f"requests to the network: {sum(len(s['requests']) for s in r)}")
REPORT
