#!/usr/bin/env bash
# duplicates, redundant and stats from the command line on a generated catalogue (100 discs of
# ENTRIES entries: 300,000 gives 30 million), warm: the median wall time of 5 runs and the
# largest peak resident memory, beside the time `rg -c` takes to count the lines of a file of
# the same size as the content files (what reading the bytes once costs at least).
#
#   bench/shelf_cli_bench.sh [BUILD_DIR] [ENTRIES] [DISCS]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
entries="${2:-300000}"
discs="${3:-100}"
cli="$build/tavrel-cli"
cat="${TMPDIR:-/tmp}/tavrel_shelf_bench_${discs}x${entries}"
if [[ ! -f "$cat/base.cdb" ]]; then
  "$cli" generate "$cat" --discs "$discs" --entries "$entries" >/dev/null
fi
cat "$cat"/*.cdc >/dev/null # warm

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# Runs "$@" 5 times; prints "<median ms> <largest peak KB>".
measure() {
  local times=() peak=0
  for _ in 1 2 3 4 5; do
    local out
    /usr/bin/time -o "$cat/.time" -f "%e %M" "$@" >/dev/null 2>&1 || true
    out=$(tail -1 "$cat/.time")
    times+=("$(awk '{printf "%d", $1 * 1000}' <<<"$out")")
    local kb=${out##* }
    ((kb > peak)) && peak=$kb
  done
  echo "$(printf '%s\n' "${times[@]}" | median) $peak"
}

printf '%-40s %10s %12s\n' "work ($discs discs x $entries entries)" "median ms" "peak MB"
row() {
  local name="$1"
  shift
  read -r ms kb < <(measure "$@")
  printf '%-40s %10s %12s\n' "$name" "$ms" "$((kb / 1024))"
}
row "duplicates" "$cli" --catalogue "$cat/base.cdb" duplicates
row "duplicates --min-size 0" "$cli" --catalogue "$cat/base.cdb" duplicates --min-size 0
row "redundant (every file)" "$cli" --catalogue "$cat/base.cdb" redundant
row "stats" "$cli" --catalogue "$cat/base.cdb" stats
if command -v rg >/dev/null; then
  row "anchor: rg -c over the content files" rg -c -a zzqq "$cat" --no-ignore
fi
