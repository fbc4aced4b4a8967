#!/usr/bin/env bash
# Loads every file and folder of a Tavrel catalogue into PostgreSQL (docs/postgresql.md), so that
# many people can search a large collection from one server.
#
#   scripts/pg-load.sh [--catalogue FILE] [--cli PROGRAM] [--table NAME]
#
# The server and database are libpq's usual settings: PGHOST, PGPORT, PGDATABASE, PGUSER (or a
# ~/.pgpass / service file; never a password on the command line). The entries are written by
# `tavrel-cli export-list - --format csv` straight into COPY, into a new table beside the old one;
# the trigram index is built, and then, in one transaction, the new table takes the old one's
# name. Searches running meanwhile see the old table until the end, and a failed load leaves it
# as it was. Run it again after new scans to refresh.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cli=
catalogue=()
table=tavrel_entries
while (($#)); do
  case $1 in
  --catalogue) catalogue=(--catalogue "$2"); shift 2 ;;
  --cli) cli=$2; shift 2 ;;
  --table) table=$2; shift 2 ;;
  -h | --help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "pg-load: unknown argument $1" >&2; exit 2 ;;
  esac
done
# The table's name goes into SQL: letters, digits and underscores only.
if [[ ! $table =~ ^[a-z_][a-z0-9_]{0,40}$ ]]; then
  echo "pg-load: --table takes a lower-case name of letters, digits and _" >&2
  exit 2
fi
if [[ -z $cli ]]; then
  if [[ -x $here/../build/tavrel-cli ]]; then cli=$here/../build/tavrel-cli
  else cli=$(command -v tavrel-cli) || { echo "pg-load: tavrel-cli not found" >&2; exit 1; }
  fi
fi
command -v psql >/dev/null || { echo "pg-load: psql not found (Debian: postgresql-client)" >&2; exit 1; }

# Notices ("already exists, skipping") are no news.
export PGOPTIONS="${PGOPTIONS:-} -c client_min_messages=warning"
psql_run() { psql -X -q -v ON_ERROR_STOP=1 "$@"; }
load=${table}_load

# 1. The extension, the wildcard rule, the search function and a fresh load table.
psql_run <<SQL
CREATE EXTENSION IF NOT EXISTS pg_trgm;
-- The program's wildcard rule: five replacements, the result a regular expression that matches
-- anywhere in the name, case ignored ("*.mp3" finds "Song.MP3" and "a.mp3.txt"). A ".*" at
-- either end adds nothing to a match that may start and end anywhere, and costs PostgreSQL's
-- engine dearly: it is left out.
CREATE OR REPLACE FUNCTION tavrel_wildcard(pattern text) RETURNS text
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS \$\$
  SELECT regexp_replace(regexp_replace(
           replace(replace(replace(replace(replace(pattern, '\\', '\\\\'), '.', '\\.'),
                   '?', '.?'), '*', '.*'), '+', '\\+'),
           '^(\\.\\*)+', ''), '(\\.\\*)+\$', '')
\$\$;
DROP TABLE IF EXISTS $load;
CREATE TABLE $load (
  disc_number integer NOT NULL,
  disc_name   text    NOT NULL,
  path        text    NOT NULL,   -- the folder holding the entry, '' at the top
  name        text    NOT NULL,
  type        text    NOT NULL CHECK (type IN ('file', 'folder')),
  size        bigint  NOT NULL,   -- a folder: the total of its files
  date_time   timestamp,          -- local time as recorded; NULL when unknown
  comment     text    NOT NULL
);
SQL

# 2. The entries, streamed: no file in between.
"$cli" "${catalogue[@]}" export-list - --format csv |
  psql_run -c "\\copy $load FROM STDIN WITH (FORMAT csv, HEADER true, FORCE_NOT_NULL (disc_name, path, name, comment))"

# 3. Indexes, then the swap in one transaction.
psql_run <<SQL
CREATE INDEX ${load}_name_trgm ON $load USING gin (name gin_trgm_ops);
CREATE INDEX ${load}_folder ON $load (disc_number, path);
ANALYZE $load;
BEGIN;
DROP TABLE IF EXISTS $table;
ALTER TABLE $load RENAME TO $table;
ALTER INDEX ${load}_name_trgm RENAME TO ${table}_name_trgm;
ALTER INDEX ${load}_folder RENAME TO ${table}_folder;
COMMIT;
-- A search with the program's rules: the entries whose name matches, leaving out everything
-- inside a folder that itself matches (the folder is listed once, as the program lists it).
-- Its result is spelled out (not the table's row type), so that the next load can drop the table.
CREATE OR REPLACE FUNCTION ${table}_search(regex text)
RETURNS TABLE (disc_number integer, disc_name text, path text, name text, type text, size bigint,
               date_time timestamp, comment text)
LANGUAGE sql STABLE AS \$\$
  WITH hit AS (SELECT * FROM $table e WHERE e.name ~* regex)
  SELECT h.disc_number, h.disc_name, h.path, h.name, h.type, h.size, h.date_time, h.comment
  FROM hit h
  WHERE NOT EXISTS (
    SELECT 1 FROM hit f
    WHERE f.type = 'folder' AND f.disc_number = h.disc_number
      AND starts_with(h.path || '/', concat_ws('/', nullif(f.path, ''), f.name) || '/'))
  ORDER BY h.disc_number, h.path, h.name
\$\$;
SQL
count=$(psql_run -At -c "SELECT count(*) FROM $table")
echo "pg-load: $count entries in table $table"
