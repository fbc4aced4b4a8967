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
bindir=
for b in /usr/lib/postgresql/*/bin; do # the newest version (15 before 16 in glob order)
  [[ -x $b/initdb ]] && bindir=$b
done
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
printf 'f' >"$tmp/src/plain/it's here.txt"
"$cli" --catalogue "$cat" scan "$tmp/src" --name "Übungen 2024" --no-details >/dev/null 2>&1 ||
  fail "scan of the folder failed"

"$source_dir/scripts/pg-load.sh" --catalogue "$cat" --cli "$cli" >"$tmp/load.out" ||
  fail "pg-load failed"

# The program's hits and SQL's, as (disc number, path, name), compared pattern by pattern: every
# pattern through tavrel-cli search, then one python3 that asks psql once for all of them.
cat >"$tmp/compare.py" <<'PY'
import json, subprocess, sys
tmp, patterns = sys.argv[1], sys.argv[2:]
numbers = {d["Index"]: d["Number"] for d in json.load(open(tmp + "/info.json"))["Discs"]}
literal = lambda t: "'" + t.replace("'", "''") + "'"
sql = " UNION ALL ".join(
    "SELECT %d, disc_number, path, name FROM tavrel_entries_search(tavrel_wildcard(%s))"
    % (i, literal(p)) for i, p in enumerate(patterns))
rows = subprocess.run(["psql", "-X", "-q", "-At", "-F", "\t", "-v", "ON_ERROR_STOP=1"],
                      input=sql + ";\n", capture_output=True, text=True, check=True).stdout
from_sql = [set() for _ in patterns]
for line in rows.splitlines():
    i, disc, path, name = line.split("\t", 3)
    from_sql[int(i)].add((int(disc), path, name))
failed = False
for i, p in enumerate(patterns):
    hits = json.load(open("%s/hits.%d.json" % (tmp, i)))
    from_cli = {(numbers[h["DiscIndex"]], h["Path"].rstrip("/"), h["Name"])
                for h in hits if not h["IsDisc"]}
    if from_cli != from_sql[i]:
        failed = True
        print("pattern %r: only the program: %s; only SQL: %s" % (
            p, sorted(from_cli - from_sql[i])[:10], sorted(from_sql[i] - from_cli)[:10]))
    elif not from_cli and p != "no such name at all":
        failed = True
        print("pattern %r found nothing: a useless case" % p)
    else:
        print("  %d entries for %r" % (len(from_cli), p))
sys.exit(1 if failed else 0)
PY
compare() {
  "$cli" --catalogue "$cat" info --json >"$tmp/info.json"
  local i=0
  for p in "$@"; do
    "$cli" --catalogue "$cat" search "$p" --in names --json >"$tmp/hits.$i.json" 2>/dev/null ||
      fail "tavrel-cli search '$p' failed"
    i=$((i + 1))
  done
  python3 "$tmp/compare.py" "$tmp" "$@"
}

patterns=('*.mp3' 'readme' 'read?me' 'Music' 'photo*2' 'übung' 'ÜBUNG' 'größe' '日本語' 'Maße.txt'
  'read_me+more' 'cd1' '*' "it's" 'no such name at all')
compare "${patterns[@]}" || fail "tavrel-cli search and SQL differ"

# The refresh: a new scan, loaded again, is found.
mkdir -p "$tmp/src2/Neu"
printf 'f' >"$tmp/src2/Neu/refreshed_entry.txt"
"$cli" --catalogue "$cat" scan "$tmp/src2" --name "Later" --no-details >/dev/null 2>&1 ||
  fail "second scan failed"
"$source_dir/scripts/pg-load.sh" --catalogue "$cat" --cli "$cli" >/dev/null || fail "reload failed"
compare refreshed_entry || fail "the reload does not hold the new disc"
n_sql=$(psql -X -At -c 'SELECT count(*) FROM tavrel_entries')
n_csv=$(($("$cli" --catalogue "$cat" export-list - --format csv | python3 -c '
import csv, sys; print(sum(1 for _ in csv.reader(sys.stdin)))') - 1))
[[ $n_sql == "$n_csv" ]] || fail "table holds $n_sql rows, export-list $n_csv"
echo "PostgreSQL: SQL finds what tavrel-cli search finds (${#patterns[@]} patterns, $n_sql entries)"
