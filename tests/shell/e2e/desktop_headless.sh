#!/usr/bin/env bash
# The desktop program without a display: --help and --version answer, and a plain start says
# that there is no display and ends with status 1 (no abort inside Qt). Usage: desktop_headless.sh
# PROGRAM
set -uo pipefail
program=$1
fail() { echo "desktop_headless: $*" >&2; exit 1; }
headless=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)

"${headless[@]}" "$program" --help | grep -q '^Usage: tavrel' || fail "--help"
"${headless[@]}" "$program" --version | grep -qE '^tavrel [0-9]+\.[0-9]+\.[0-9]+$' || fail "--version"
err=$("${headless[@]}" "$program" 2>&1 >/dev/null)
status=$?
[[ $status -eq 1 ]] || fail "status $status without a display: $err"
grep -q 'no display' <<<"$err" || fail "unclear message: $err"
# A display that is set but does not answer.
err=$(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:97 "$program" 2>&1 >/dev/null)
status=$?
[[ $status -eq 1 ]] || fail "status $status with a display that does not answer: $err"
echo "desktop_headless: ok"
