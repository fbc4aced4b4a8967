#!/usr/bin/env bash
# A catalogue in PostgreSQL: starts Debian's PostgreSQL in a temporary folder (initdb and pg_ctl,
# an unprivileged user, a Unix socket only), loads a generated catalogue with a few names beyond
# ASCII through scripts/pg-load.sh, and checks that SQL with the program's rules
# (tavrel_wildcard, tavrel_entries_search) finds exactly the entries `tavrel-cli search --in
# names` finds, for a table of patterns; then loads again after a new scan (the refresh).
# Skips (status 77) with the reason where PostgreSQL is not installed or cannot start.
# Usage: postgresql_search.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
cli=$build/tavrel-cli
skip() {
  echo "SKIPPED: $*"
  exit 77
}
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1 || true)
[[ -n $bindir && -x $bindir/initdb ]] || skip "PostgreSQL's initdb not found (Debian: postgresql)"
command -v psql >/dev/null || skip "psql not found (Debian: postgresql-client)"
[[ -f $(dirname "$bindir")/lib/pg_trgm.so ]] ||
  skip "pg_trgm not installed (Debian: postgresql-contrib)"

tmp=$(mktemp -d)
# The server runs as an unprivileged user: root cannot run initdb. Running as root, the server
# runs as "nobody" (owner of its data folder) and this script connects as that database user.
as_server=()
if [[ $(id -u) == 0 ]]; then
  id nobody >/dev/null 2>&1 || skip "running as root and no user 'nobody' to run the server"
  command -v runuser >/dev/null || skip "running as root and no runuser"
  as_server=(runuser -u nobody --)
  chown nobody "$tmp"
  export PGUSER=nobody
fi
chmod 700 "$tmp"
started=0
cleanup() {
  if ((started)); then
    "${as_server[@]}" "$bindir/pg_ctl" -D "$tmp/data" -m immediate stop >/dev/null 2>&1 || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if ! "${as_server[@]}" "$bindir/initdb" -D "$tmp/data" -A trust -E UTF8 --locale=C.UTF-8 \
  >"$tmp/initdb.log" 2>&1; then
  cat "$tmp/initdb.log" >&2
  skip "initdb failed (above)"
fi
if ! "${as_server[@]}" "$bindir/pg_ctl" -D "$tmp/data" -l "$tmp/server.log" -w -t 60 \
  -o "-k $tmp -c listen_addresses= -c fsync=off -c full_page_writes=off" start >/dev/null; then
  cat "$tmp/server.log" >&2
  skip "the PostgreSQL server did not start (above)"
fi
started=1
export PGHOST=$tmp PGDATABASE=postgres

# The catalogue: generated discs, and one scanned folder with German and Japanese names.
cat=$tmp/cat/base.cdb
"$cli" generate "$tmp/cat" --discs 4 --entries 400 --seed 7 >/dev/null
mkdir -p "$tmp/src/Übung/größe" "$tmp/src/日本語" "$tmp/src/plain"
printf 'a' >"$tmp/src/Übung/größe/Maße.txt"
printf 'b' >"$tmp/src/日本語/日本語.txt"
printf 'c' >"$tmp/src/plain/ÜBUNG notes.txt"
printf 'd' >"$tmp/src/plain/readme.md"
printf 'e' >"$tmp/src/plain/read_me+more.txt"
"$cli" --catalogue "$cat" scan "$tmp/src" --name "Übungen 2024" --no-details >/dev/null 2>&1 ||
  fail "scan of the folder failed"

"$source_dir/scripts/pg-load.sh" --catalogue "$cat" --cli "$cli" >"$tmp/load.out" ||
  fail "pg-load failed"

# Entries as "disc number<TAB>path<TAB>name", sorted, from the program and from SQL.
disc_numbers=$("$cli" --catalogue "$cat" info --json | python3 -c '
import json, sys
for d in json.load(sys.stdin)["Discs"]:
    print(d["Name"] + "\t" + str(d["Number"]))')
from_cli() {
  "$cli" --catalogue "$cat" search "$1" --in names --json 2>/dev/null |
    DISCS=$disc_numbers python3 -c '
import json, os, sys
numbers = dict(l.rsplit("\t", 1) for l in os.environ["DISCS"].splitlines())
for hit in json.load(sys.stdin)["Hits"]:
    if hit.get("Kind", "entry") == "disc" or not hit.get("Name"):
        continue
    path = hit["Path"].rstrip("/")
    print(numbers[hit["Disc"]] + "\t" + path + "\t" + hit["Name"].rstrip("/"))' | LC_ALL=C sort
}
from_sql() {
  psql -X -q -At -F $'\t' -v ON_ERROR_STOP=1 -v p="$1" \
    -c "SELECT disc_number, path, name FROM tavrel_entries_search(tavrel_wildcard(:'p'))" |
    LC_ALL=C sort
}

patterns=('*.mp3' 'readme' 'read?me' 'Music' 'photo*2' 'übung' 'ÜBUNG' 'größe' '日本語' 'Maße.txt'
  'read_me+more' 'cd1' '*' 'no such name at all')
for p in "${patterns[@]}"; do
  a=$(from_cli "$p")
  b=$(from_sql "$p")
  if [[ $a != "$b" ]]; then
    diff <(echo "$a") <(echo "$b") | head -20 >&2
    fail "pattern '$p': tavrel-cli search and SQL differ (< program, > SQL)"
  fi
  [[ $p == 'no such name at all' || -n $a ]] || fail "pattern '$p' found nothing: a useless case"
  echo "  $(wc -l <<<"$a" | tr -d ' ') entries for '$p'"
done

# The refresh: a new scan, loaded again, is found.
mkdir -p "$tmp/src2/Neu"
printf 'f' >"$tmp/src2/Neu/refreshed_entry.txt"
"$cli" --catalogue "$cat" scan "$tmp/src2" --name "Later" --no-details >/dev/null 2>&1 ||
  fail "second scan failed"
"$source_dir/scripts/pg-load.sh" --catalogue "$cat" --cli "$cli" >/dev/null || fail "reload failed"
[[ $(from_sql 'refreshed_entry') == "$(from_cli 'refreshed_entry')" && -n $(from_sql 'refreshed_entry') ]] ||
  fail "the reload does not hold the new disc"
n_sql=$(psql -X -At -c 'SELECT count(*) FROM tavrel_entries')
n_csv=$(($("$cli" --catalogue "$cat" export-list - --format csv | python3 -c '
import csv, sys; print(sum(1 for _ in csv.reader(sys.stdin)))') - 1))
[[ $n_sql == "$n_csv" ]] || fail "table holds $n_sql rows, export-list $n_csv"
echo "PostgreSQL: SQL finds what tavrel-cli search finds (${#patterns[@]} patterns, $n_sql entries)"
