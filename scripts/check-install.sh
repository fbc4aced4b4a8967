#!/usr/bin/env bash
# Checks an installed Tavrel: usage: check-install.sh PREFIX
# Runs the installed tavrel-cli (version, languages, a message, a scan and a search on a
# temporary catalogue) and the desktop program's --help and its answer without a display.
set -euo pipefail
prefix=$1
cli=$prefix/bin/tavrel-cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check-install: $*" >&2; exit 1; }

"$cli" --version | grep -q '^tavrel-cli [0-9]' || fail "tavrel-cli --version"
"$cli" languages | grep -q English || fail "no languages found under $prefix"
# A message key printed as itself means the language files were not found.
msg=$("$cli" msg s_in --language 1033)
[[ $msg == '" in drive' ]] || fail "messages not found: $msg"
mkdir -p "$work/disc/folder"
echo hello >"$work/disc/folder/readme.txt"
"$cli" --catalogue "$work/cat/base.cdb" new >/dev/null
"$cli" --catalogue "$work/cat/base.cdb" scan "$work/disc" --name "Check" --no-rescan >/dev/null
"$cli" --catalogue "$work/cat/base.cdb" search 'readme.*' 2>/dev/null | grep -q readme.txt ||
  fail "search found nothing after a scan"
# File details come from the probe program installed beside the programs (libexec/tavrel).
[[ -x $prefix/libexec/tavrel/tavrel-probe ]] || fail "no probe program in $prefix/libexec/tavrel"
mkdir -p "$work/disc2"
printf 'readme.txt A note on the probe\r\n' >"$work/disc2/descript.ion"
echo hello >"$work/disc2/readme.txt"
printf 'not a song' >"$work/disc2/song.mp3"
"$cli" --catalogue "$work/cat/base.cdb" scan "$work/disc2" --name "Details" --details \
  >/dev/null 2>"$work/err" || fail "scan --details: $(cat "$work/err")"
! grep -q 'cannot be started' "$work/err" || fail "the probe was not found: $(cat "$work/err")"
"$cli" --catalogue "$work/cat/base.cdb" search '*probe*' 2>/dev/null | grep -q readme.txt ||
  fail "a description was not found after a scan with details"
if [[ -x $prefix/bin/tavrel ]]; then
  "$prefix/bin/tavrel" --help | grep -q '^Usage: tavrel' || fail "tavrel --help"
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/tavrel" 2>"$work/err" ||
    status=$?
  [[ $status -eq 1 ]] && grep -q 'no display' "$work/err" ||
    fail "tavrel without a display: status $status, $(cat "$work/err")"
fi
echo "check-install: $prefix works"
